// The hasher class family: CRC-32, CRC-32C, CRC-64, MD5 and SHA-1 with
// streaming use (Reset, Update, Final), one-call operations over buffers,
// texts and streams, HMAC, a known-answer self-test, a registry of
// implementation classes per family with a factory, and per-thread MD5 and
// SHA-1 instances.
//
// A hasher instance belongs to one thread at a time. Every one-call
// operation begins with Reset, so one instance serves any number of digests
// in turn. SHA-256 and SHA-512 have their base class, text form and
// self-test references but no implementation class.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/hash/Digests.h"

#include <cstdint>
#include <vector>

class TStream;

class TBaseHasher : public TObject
{
    QS_CLASS(TBaseHasher, TObject)

    // Starts a new digest.
    virtual void Reset() = 0;
    // Adds bytes; a length of 0 does nothing.
    virtual void Update(const void* buffer, uint32_t length) = 0;
    // Finishes and copies the first min(size, digest size) bytes of the
    // digest's byte form into the buffer.
    virtual void FinalBuffer(void* buffer, uint32_t size) = 0;
    // Raises on any mismatch with the family's known answers.
    virtual void SelfTest() = 0;
};

template <class TDigest> class THasherGen : public TBaseHasher
{
    QS_CLASS(THasherGen, TBaseHasher)

    void FinalBuffer(void* buffer, uint32_t size) override;
    void SelfTest() override;

    // The HMAC block size in bytes.
    virtual uint32_t GetBlockSize() const = 0;
    // Raises when the digest differs from the family's reference `index`
    // (0: no bytes, 1: "Test 1234" in UTF-16LE, 2: HMAC of it with itself as
    // key, 3: HMAC of it repeated 32 times with itself as key).
    virtual void CheckSelfTest(const TDigest& digest, int index) = 0;
    // Finishes and answers the digest.
    virtual TDigest Final() = 0;

    uint32_t GetDigestSize() const { return DigestSize<TDigest>; }

    // HMAC (RFC 2104) over the family's digest: HMACBegin with the key, any
    // number of Update calls with the message, then HMACEnd.
    void HMACBegin(const void* key, uint32_t keyLength);
    TDigest HMACEnd();

    TDigest CalcBuffer(const void* buffer, uint32_t length);
    // The digest of the text's code units as UTF-16LE bytes.
    TDigest CalcString(const UnicodeString& text);
    TDigest CalcRawString(const RawByteString& s);
    // The digest of the whole stream, or of the bytes from the current
    // position to the end when fromCurrent; read in chunks of chunkSize bytes
    // (below 1: the stream copy buffer size). The position is the same
    // afterwards, also when a read raises.
    TDigest CalcStream(TStream* stream, int32_t chunkSize, bool fromCurrent);

protected:
    // Parses a reference text and compares; raises "Self-test error ..." on
    // a reference that does not parse or a digest that differs.
    void CheckReference(const TDigest& digest, const UnicodeString& reference);

private:
    void UpdateBytes(const void* buffer, size_t length);

    // The HMAC pad block of GetBlockSize bytes (inner pad, then outer pad).
    std::vector<uint8_t> padBlock_;
};

extern template class THasherGen<TCRC32Digest>;
extern template class THasherGen<TCRC64Digest>;
extern template class THasherGen<TMD5Digest>;
extern template class THasherGen<TSHA1Digest>;
extern template class THasherGen<TSHA256Digest>;
extern template class THasherGen<TSHA512Digest>;

// The family base classes: block size and self-test references.
class TCRC32BaseHasher : public THasherGen<TCRC32Digest>
{
    QS_CLASS(TCRC32BaseHasher, THasherGen<TCRC32Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TCRC32Digest& digest, int index) override;
};

class TCRC32CBaseHasher : public THasherGen<TCRC32Digest>
{
    QS_CLASS(TCRC32CBaseHasher, THasherGen<TCRC32Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TCRC32Digest& digest, int index) override;
    // The raw running register, without the final XOR.
    virtual uint32_t GetState() const = 0;
    virtual void SetState(uint32_t state) = 0;
};

class TCRC64BaseHasher : public THasherGen<TCRC64Digest>
{
    QS_CLASS(TCRC64BaseHasher, THasherGen<TCRC64Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TCRC64Digest& digest, int index) override;
};

class TMD5BaseHasher : public THasherGen<TMD5Digest>
{
    QS_CLASS(TMD5BaseHasher, THasherGen<TMD5Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TMD5Digest& digest, int index) override;
};

class TSHA1BaseHasher : public THasherGen<TSHA1Digest>
{
    QS_CLASS(TSHA1BaseHasher, THasherGen<TSHA1Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TSHA1Digest& digest, int index) override;
};

class TSHA256BaseHasher : public THasherGen<TSHA256Digest>
{
    QS_CLASS(TSHA256BaseHasher, THasherGen<TSHA256Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TSHA256Digest& digest, int index) override;
};

class TSHA512BaseHasher : public THasherGen<TSHA512Digest>
{
    QS_CLASS(TSHA512BaseHasher, THasherGen<TSHA512Digest>)
    uint32_t GetBlockSize() const override;
    void CheckSelfTest(const TSHA512Digest& digest, int index) override;
};

// The built-in implementation classes.
class TCRC32SoftHasher : public TCRC32BaseHasher
{
    QS_CLASS(TCRC32SoftHasher, TCRC32BaseHasher)
    void Reset() override;
    void Update(const void* buffer, uint32_t length) override;
    TCRC32Digest Final() override;

private:
    uint32_t register_ = 0xFFFFFFFF;
};

class TCRC32CSoftHasher : public TCRC32CBaseHasher
{
    QS_CLASS(TCRC32CSoftHasher, TCRC32CBaseHasher)
    void Reset() override;
    void Update(const void* buffer, uint32_t length) override;
    TCRC32Digest Final() override;
    uint32_t GetState() const override;
    void SetState(uint32_t state) override;

private:
    uint32_t register_ = 0xFFFFFFFF;
};

class TCRC64SoftHasher : public TCRC64BaseHasher
{
    QS_CLASS(TCRC64SoftHasher, TCRC64BaseHasher)
    void Reset() override;
    void Update(const void* buffer, uint32_t length) override;
    TCRC64Digest Final() override;

private:
    uint64_t register_ = ~uint64_t(0);
};

class TMD5RtlHasher : public TMD5BaseHasher
{
    QS_CLASS(TMD5RtlHasher, TMD5BaseHasher)
    TMD5RtlHasher() { Reset(); }
    void Reset() override;
    void Update(const void* buffer, uint32_t length) override;
    // Finishes a copy of the context, so Final may be asked again.
    TMD5Digest Final() override;

private:
    // libcrypto's MD5 state (its assembly picks the CPU's fastest path),
    // kept opaque so this header needs no OpenSSL include.
    alignas(8) unsigned char context_[128];
};

class TSHA1SoftHasher : public TSHA1BaseHasher
{
    QS_CLASS(TSHA1SoftHasher, TSHA1BaseHasher)
    TSHA1SoftHasher() { Reset(); }
    void Reset() override;
    void Update(const void* buffer, uint32_t length) override;
    // Finishes a copy of the context, so Final may be asked again.
    TSHA1Digest Final() override;

private:
    // libcrypto's SHA-1 state (SHA-NI or AVX2 when the CPU has them), kept
    // opaque so this header needs no OpenSSL include.
    alignas(8) unsigned char context_[128];
};

using TCRC32BaseHasherClass = TClassOf<TCRC32BaseHasher>;
using TCRC32CBaseHasherClass = TClassOf<TCRC32CBaseHasher>;
using TCRC64BaseHasherClass = TClassOf<TCRC64BaseHasher>;
using TMD5BaseHasherClass = TClassOf<TMD5BaseHasher>;
using TSHA1BaseHasherClass = TClassOf<TSHA1BaseHasher>;
using TSHA256BaseHasherClass = TClassOf<TSHA256BaseHasher>;
using TSHA512BaseHasherClass = TClassOf<TSHA512BaseHasher>;
using TCRC32BaseHasherClassDynArray = std::vector<TCRC32BaseHasherClass>;
using TCRC32CBaseHasherClassDynArray = std::vector<TCRC32CBaseHasherClass>;
using TCRC64BaseHasherClassDynArray = std::vector<TCRC64BaseHasherClass>;
using TMD5BaseHasherClassDynArray = std::vector<TMD5BaseHasherClass>;
using TSHA1BaseHasherClassDynArray = std::vector<TSHA1BaseHasherClass>;
using TSHA256BaseHasherClassDynArray = std::vector<TSHA256BaseHasherClass>;
using TSHA512BaseHasherClassDynArray = std::vector<TSHA512BaseHasherClass>;

// Makes an instance, runs its SelfTest three times and frees it. Any
// exception on the way is logged with the prefix "Hasher:" and the answer
// is false.
bool TestHasherClass(const TCRC32BaseHasherClass& cls);
bool TestHasherClass(const TCRC32CBaseHasherClass& cls);
bool TestHasherClass(const TCRC64BaseHasherClass& cls);
bool TestHasherClass(const TMD5BaseHasherClass& cls);
bool TestHasherClass(const TSHA1BaseHasherClass& cls);

// Register: a class that passes TestHasherClass is appended to the family's
// registry and becomes the current class; otherwise nothing changes.
void RegisterCRC32Hasher(const TCRC32BaseHasherClass& cls);
void RegisterCRC32CHasher(const TCRC32CBaseHasherClass& cls);
void RegisterCRC64Hasher(const TCRC64BaseHasherClass& cls);
void RegisterMD5Hasher(const TMD5BaseHasherClass& cls);
void RegisterSHA1Hasher(const TSHA1BaseHasherClass& cls);

// Registers the built-in class; raises Exception "<family> hasher not found"
// when the family still has no current class afterwards.
void RegisterDefaultCRC32Hasher();
void RegisterDefaultCRC32CHasher();
void RegisterDefaultCRC64Hasher();
void RegisterDefaultMD5Hasher();
void RegisterDefaultSHA1Hasher();

// A new instance of the family's current class, registering the built-in
// class first when there is none (once, also when several threads ask at
// the same time). The caller owns it.
TOwned<TCRC32BaseHasher> CreateCRC32Hasher();
TOwned<TCRC32CBaseHasher> CreateCRC32CHasher();
TOwned<TCRC64BaseHasher> CreateCRC64Hasher();
TOwned<TMD5BaseHasher> CreateMD5Hasher();
TOwned<TSHA1BaseHasher> CreateSHA1Hasher();

// The registered classes of a family, in registration order.
TCRC32BaseHasherClassDynArray CRC32HasherClasses();
TCRC32CBaseHasherClassDynArray CRC32CHasherClasses();
TCRC64BaseHasherClassDynArray CRC64HasherClasses();
TMD5BaseHasherClassDynArray MD5HasherClasses();
TSHA1BaseHasherClassDynArray SHA1HasherClasses();

// The calling thread's cached MD5 / SHA-1 hasher, made on first use. The
// caller never frees it; use it through the one-call operations.
TMD5BaseHasher* ThreadMD5Hasher();
TSHA1BaseHasher* ThreadSHA1Hasher();
// Frees the calling thread's cached hashers. Worker threads call it when
// their work is done.
void FreeThreadHashers();

// Empties every family's registry and current class.
void ClearHasherRegistries();
// Module end: FreeThreadHashers for the calling (main) thread, then
// ClearHasherRegistries.
void FinalizeHashers();
