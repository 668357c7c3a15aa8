/*
 * Computes checksums, digests and HMACs over buffers, strings and streams, and decides which
 * implementation of each algorithm callers receive. THasherGen builds the convenience calls and
 * HMAC on the Reset, Update and Final of a concrete hasher, so a message starts with Reset, or
 * HMACBegin for an HMAC. The concrete classes delegate to zlib, libcrypto or the raw CRC register
 * functions. Each family has a registry that admits a class once its self-test matches the stored
 * references and hands out the latest one admitted. When a registry is empty, the first request
 * for a hasher registers the built-in class.
 */
#include "base/hash/Hashers.h"

#include "base/core/BaseLibrary.h"
#include "base/debug/BaseDebug.h"

#include "base/core/Exceptions.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <zlib.h>

// The MD5 and SHA-1 block functions are marked deprecated in OpenSSL 3 in
// favour of EVP, whose copy for a repeatable Final allocates; they stay.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace {

// The self-test text; its UTF-16LE form is 18 bytes.
const UnicodeString kSelfTestText = u"Test 1234";

// Writes a failed class test to the process log.
void LogHasherFailure(std::exception_ptr e) noexcept
{
    // The function is noexcept, so an exception leaving it would end the process.
    try {
        LogException(GlobalLogger.load(), e, u"Hasher:", /*noReport=*/true);
    } catch (...) {
        // A failing log hook must not stop the registration.
    }
}

} // namespace

// ---- THasherGen ----

template <class TDigest> void THasherGen<TDigest>::FinalBuffer(void* buffer, uint32_t size)
{
    // The digest goes through a full-size local array because the caller's buffer may be shorter.
    // Extra room in a longer buffer stays untouched, and a shorter one gets the leading bytes:
    // with size 4, a CRC-64 digest yields its low 32 bits, as CRC bytes are little-endian.
    uint8_t bytes[DigestSize<TDigest>];
    DigestToBytes(Final(), bytes);
    if (size > 0)
        std::memcpy(buffer, bytes, std::min(size, GetDigestSize()));
}

template <class TDigest> void THasherGen<TDigest>::UpdateBytes(const void* buffer, size_t length)
{
    // Update takes 32-bit lengths; longer inputs go in pieces.
    const auto* p = static_cast<const uint8_t*>(buffer);
    // A piece of 2^30 bytes fits the 32-bit length of Update. An input of 2.5 GiB goes as 1 GiB, 1
    // GiB and 0.5 GiB; an empty one makes no Update call at all.
    constexpr size_t kPiece = size_t(1) << 30;
    while (length > 0) {
        size_t n = std::min(length, kPiece);
        Update(p, static_cast<uint32_t>(n));
        p += n;
        length -= n;
    }
}

// One-shot form: the Reset drops any message in progress, an open HMAC's inner hash included.
template <class TDigest> TDigest THasherGen<TDigest>::CalcBuffer(const void* buffer, uint32_t length)
{
    Reset();
    Update(buffer, length);
    return Final();
}

// Hashes the UTF-16LE bytes of the text without a terminator, so "Test 1234" counts as 18 bytes.
template <class TDigest> TDigest THasherGen<TDigest>::CalcString(const UnicodeString& text)
{
    Reset();
    if constexpr (std::endian::native == std::endian::little) {
        UpdateBytes(text.data(), text.size() * 2);
    } else {
        // On a big-endian machine each code unit is split by hand, low byte first, so the digest
        // is the same as on a little-endian one.
        for (char16_t c : text) {
            uint8_t b[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
            Update(b, 2);
        }
    }
    return Final();
}

template <class TDigest> TDigest THasherGen<TDigest>::CalcRawString(const RawByteString& s)
{
    Reset();
    UpdateBytes(s.data(), s.size());
    return Final();
}

// Hashes the whole stream, or the part from the current position, and puts the position back
// afterwards, also on an exception. The amount to read is fixed from the size at the start.
template <class TDigest>
TDigest THasherGen<TDigest>::CalcStream(TStream* stream, int32_t chunkSize, bool fromCurrent)
{
    const int64_t start = stream->GetPosition();
    int64_t total = stream->GetSize();
    if (fromCurrent)
        total = std::max<int64_t>(total - start, 0);
    if (chunkSize < 1)
        chunkSize = kDefaultCopyBufferSize;
    // The chunk is capped by the amount to read, so a 10-byte stream with a chunkSize of 4096
    // needs a 10-byte buffer. An empty stream gives a chunk of 0, hence the minimum of one byte
    // below, and the loop never runs.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(chunkSize, total));
    std::vector<uint8_t> buffer(std::max(chunk, 1));

    Reset();
    try {
        if (!fromCurrent)
            stream->SetPosition(0);
        int64_t done = 0;
        while (done < total) {
            int32_t n = stream->Read(buffer.data(), chunk);
            // A stream that delivers less than its size ends the loop without an exception; the
            // digest then covers the bytes read so far.
            if (n <= 0)
                break;
            done += n;
            Update(buffer.data(), static_cast<uint32_t>(n));
        }
    } catch (...) {
        stream->SetPosition(start);
        throw;
    }
    stream->SetPosition(start);
    return Final();
}

// Starts an HMAC; the message then goes through Update and HMACEnd gives the result. The key is
// brought to exactly one block: with 64-byte blocks a key of 65 bytes is replaced by its digest,
// while one of 64 or fewer is copied and zero-padded.
template <class TDigest> void THasherGen<TDigest>::HMACBegin(const void* key, uint32_t keyLength)
{
    const uint32_t blockSize = GetBlockSize();
    // Assigning zeros supplies the padding and also removes what an earlier HMAC left behind.
    padBlock_.assign(blockSize, 0);
    if (keyLength > blockSize)
        DigestToBytes(CalcBuffer(key, keyLength), padBlock_.data());
    else if (keyLength > 0)
        std::memcpy(padBlock_.data(), key, keyLength);
    // The XOR covers the padding too, so unused key bytes enter the hash as 0x36.
    for (uint8_t& b : padBlock_)
        b ^= 0x36;
    // Hashing a long key above has used this same hasher, so it must be reset before the inner pad
    // goes in.
    Reset();
    Update(padBlock_.data(), blockSize);
}

// Closes the inner hash and runs the outer one, over the outer pad followed by the inner digest,
// on the same hasher.
template <class TDigest> TDigest THasherGen<TDigest>::HMACEnd()
{
    // An empty padBlock_ marks that no HMAC is open; HMACBegin always fills it with a whole block.
    if (padBlock_.empty())
        throw EInvalidOperation(std::string("HMACEnd without HMACBegin"));
    // The inner digest has to be saved before the Reset below wipes the state it comes from.
    uint8_t inner[DigestSize<TDigest>];
    DigestToBytes(Final(), inner);
    // 0x36 ^ 0x6A = 0x5C: the inner pad becomes the outer pad.
    for (uint8_t& b : padBlock_)
        b ^= 0x6A;
    Reset();
    Update(padBlock_.data(), static_cast<uint32_t>(padBlock_.size()));
    Update(inner, GetDigestSize());
    TDigest result = Final();
    // Clearing the pad closes the HMAC, so a second HMACEnd without a new HMACBegin throws.
    padBlock_.clear();
    return result;
}

// Runs the string, stream and HMAC paths against the family's four references, and throws at the
// first mismatch. The index passed to CheckSelfTest selects the reference: 0 no bytes, 1 the text,
// 2 and 3 the HMACs.
template <class TDigest> void THasherGen<TDigest>::SelfTest()
{
    CheckSelfTest(CalcString(kSelfTestText), 1);
    CheckSelfTest(CalcString(UnicodeString()), 0);

    const uint32_t textBytes = static_cast<uint32_t>(kSelfTestText.size() * 2);
    std::vector<uint8_t> bytes(textBytes);
    // The bytes are laid out low byte first by hand, so the stream and HMAC checks do not depend
    // on the machine's byte order.
    for (size_t i = 0; i < kSelfTestText.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(kSelfTestText[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(kSelfTestText[i] >> 8);
    }
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int32_t>(textBytes));
    // The digest must not depend on how the input is cut up: the 18 bytes arrive in one read for
    // 4096, and in steps of 1, 2 and 3 bytes for the others.
    for (int32_t chunk : {4096, 1, 2, 3}) {
        stream->SetPosition(0);
        CheckSelfTest(CalcStream(stream.get(), chunk, false), 1);
    }

    // An 18-byte key is shorter than a block in each family, so this checks the zero-padding
    // branch of HMACBegin.
    HMACBegin(bytes.data(), textBytes);
    Update(bytes.data(), textBytes);
    CheckSelfTest(HMACEnd(), 2);

    // 32 copies make 576 bytes, more than the 64-byte and 128-byte blocks, so this key takes the
    // branch that hashes it first. The message also spans several blocks.
    std::vector<uint8_t> longText;
    longText.reserve(bytes.size() * 32);
    for (int i = 0; i < 32; ++i)
        longText.insert(longText.end(), bytes.begin(), bytes.end());
    HMACBegin(longText.data(), static_cast<uint32_t>(longText.size()));
    Update(longText.data(), static_cast<uint32_t>(longText.size()));
    CheckSelfTest(HMACEnd(), 3);
}

// Compares parsed values rather than text, so the letter case of the reference does not matter. A
// reference that is not valid hexadecimal of the digest's length raises its own message.
template <class TDigest>
void THasherGen<TDigest>::CheckReference(const TDigest& digest, const UnicodeString& reference)
{
    TDigest expected{};
    if (!HexToDigest(reference, expected))
        throw Exception("Self-test error " + StrToUtf8(reference));
    if (expected != digest)
        throw Exception("Self-test error ref=" + StrToUtf8(DigestToHex(expected)) +
                        " sample=" + StrToUtf8(DigestToHex(digest)));
}

// The member templates are defined in this source file, so other modules can link only to the
// instantiations listed here; a new digest type needs its own line. CRC-32 and CRC-32C share the
// first one, both digests being uint32_t.
template class THasherGen<TCRC32Digest>;
template class THasherGen<TCRC64Digest>;
template class THasherGen<TMD5Digest>;
template class THasherGen<TSHA1Digest>;
template class THasherGen<TSHA256Digest>;
template class THasherGen<TSHA512Digest>;

// ---- Family base classes ----

namespace {
// Per family: no bytes, "Test 1234" (UTF-16LE), HMAC of it keyed with
// itself, HMAC of 32 copies keyed with themselves.
using TReferences = const char16_t* const[4];

// The CRC references for no bytes are zero because the all-ones starting register and the all-ones
// final XOR cancel out.
TReferences kCRC32Refs = {u"00000000", u"1CFB1A9A", u"3E746BC2", u"44089EFD"};
TReferences kCRC32CRefs = {u"00000000", u"49828936", u"37C403F9", u"E9399BDE"};
TReferences kCRC64Refs = {u"0000000000000000", u"B340EC491EAAB652", u"081A360CC47922C6", u"A7368029F7F23629"};
TReferences kMD5Refs = {u"D41D8CD98F00B204E9800998ECF8427E", u"28BB180AFBAE687A6519753790441059",
                        u"E182EE43D4F2AD79419D60A45049AAFD", u"E961CB314242C98EC8E60D8B17D17690"};
TReferences kSHA1Refs = {
    u"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", u"7E82D1E847464F9F0851DF220E4689A9BD612A76",
    u"ECC40B202EF58733885E9AFA216CC3D930A6A5F8", u"0B0FCAEADEED58CA6B1C6ED061CD13138A2C6C99"};
TReferences kSHA256Refs = {u"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
                           u"A6069238DECBC9CC2F32D8F745A637499852F7E4F0C44ABB08EB30831BBA42E5",
                           u"708B3931D448F2F4B67B6AEF9A92C653CEB8137F0BDA8D6F17D7095E558DB48B",
                           u"7D19188182F219614A291FC45ABF0FB3B63FC956C309A57E2422BD4120EB0329"};
TReferences kSHA512Refs = {u"CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
                           u"47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E",
                           u"B5D98F891D554B86B33FB09FAEBE61E525F5A86DF0596F532641F320596D611D"
                           u"61BE7A706A5DA3F4AD96EA9D5148CC58761F53BB603800DE756A3214E980B0B8",
                           u"8EA7D2BB42C0FC97E2E57F5CEED5804A2EEC47AE9B7A4631B09D4902D8C773D8"
                           u"4BBD520E0392F5E7E847D652E05DD0F23D62D8EE2E1F25038A9DBC0173D7CB05",
                           u"46D984354677C80F8CC42238C2FC5DF838FA9B7ACF4EFB9118F2B4EB353E129D"
                           u"788D83CFE0EFB94680410C7CF1357D6447D88700A4364481C1D999A871218D04"};

// Taking the array by reference keeps its length of four in the type, so a table of another length
// does not compile. The index still needs its check at run time.
const char16_t* Reference(TReferences& refs, int index)
{
    if (index < 0 || index > 3)
        throw EArgumentError("Self-test reference index out of range: " + std::to_string(index));
    return refs[index];
}
} // namespace

// Ties a family to its block size and reference table. The table belongs to the family, not the
// digest type, because CRC-32 and CRC-32C share a type but give different values. For the CRCs the
// block size matters only as the HMAC pad length.
#define QS_HASHER_BASE_IMPL(Name, Digest, BlockSize, Refs)                                                   \
    uint32_t Name::GetBlockSize() const                                                                      \
    {                                                                                                        \
        return BlockSize;                                                                                    \
    }                                                                                                        \
    void Name::CheckSelfTest(const Digest& digest, int index)                                                \
    {                                                                                                        \
        CheckReference(digest, Reference(Refs, index));                                                      \
    }

QS_HASHER_BASE_IMPL(TCRC32BaseHasher, TCRC32Digest, 64, kCRC32Refs)
QS_HASHER_BASE_IMPL(TCRC32CBaseHasher, TCRC32Digest, 64, kCRC32CRefs)
QS_HASHER_BASE_IMPL(TCRC64BaseHasher, TCRC64Digest, 64, kCRC64Refs)
QS_HASHER_BASE_IMPL(TMD5BaseHasher, TMD5Digest, 64, kMD5Refs)
QS_HASHER_BASE_IMPL(TSHA1BaseHasher, TSHA1Digest, 64, kSHA1Refs)
QS_HASHER_BASE_IMPL(TSHA256BaseHasher, TSHA256Digest, 64, kSHA256Refs)
QS_HASHER_BASE_IMPL(TSHA512BaseHasher, TSHA512Digest, 128, kSHA512Refs)
#undef QS_HASHER_BASE_IMPL

// ---- Built-in implementations ----

// zlib's crc32 takes and answers the value after the final XOR; the
// register is kept without it.
void TCRC32SoftHasher::Reset()
{
    register_ = 0xFFFFFFFF;
}
void TCRC32SoftHasher::Update(const void* buffer, uint32_t length)
{
    // Given a null buffer, zlib's crc32 answers its initial value 0 whatever value was passed in.
    // Without this return, an empty Update with a null pointer would set the register back to
    // 0xFFFFFFFF and lose the bytes hashed so far.
    if (length == 0)
        return;
    // The XOR on the way in turns the register into zlib's form and the one on the way out turns
    // it back: after Reset, 0xFFFFFFFF goes in as 0, zlib's starting value.
    register_ =
        static_cast<uint32_t>(::crc32(register_ ^ 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), length)) ^
        0xFFFFFFFFu;
}
TCRC32Digest TCRC32SoftHasher::Final()
{
    // The register itself is not changed, so Final can be repeated and further Update calls
    // continue the same message.
    return register_ ^ 0xFFFFFFFFu;
}

void TCRC32CSoftHasher::Reset()
{
    register_ = 0xFFFFFFFF;
}
void TCRC32CSoftHasher::Update(const void* buffer, uint32_t length)
{
    // This function works on the raw register, so the XOR pair needed around zlib's crc32 must not
    // appear here.
    register_ = CRC32CUpdateRegister(register_, buffer, length);
}
TCRC32Digest TCRC32CSoftHasher::Final()
{
    return register_ ^ 0xFFFFFFFFu;
}
// Answers the raw register, not a digest: straight after Reset it is 0xFFFFFFFF while Final gives
// 0. A digest must be XORed with all ones before it can serve as a state for SetState.
uint32_t TCRC32CSoftHasher::GetState() const
{
    return register_;
}
// Replaces the running state, so hashing continues as if the bytes behind the saved state had just
// been read; no Reset may come between this and the next Update.
void TCRC32CSoftHasher::SetState(uint32_t state)
{
    register_ = state;
}

namespace {
// The initial register of CRC-64 and its final XOR.
constexpr uint64_t kCRC64AllOnes = ~uint64_t(0);
} // namespace

void TCRC64SoftHasher::Reset()
{
    register_ = kCRC64AllOnes;
}
void TCRC64SoftHasher::Update(const void* buffer, uint32_t length)
{
    register_ = CRC64UpdateRegister(register_, buffer, length);
}
TCRC64Digest TCRC64SoftHasher::Final()
{
    return register_ ^ kCRC64AllOnes;
}

// The block functions of libcrypto: plain structures that copy with memcpy,
// so Final finishes a copy and never allocates.
static_assert(alignof(MD5_CTX) <= 8 && alignof(SHA_CTX) <= 8);
// The hashers overlay these structures on their raw context_ storage, so a libcrypto structure
// that outgrows the limit must stop the build.
static_assert(sizeof(SHA_CTX) <= 128 && sizeof(MD5_CTX) <= 128);

void TMD5RtlHasher::Reset()
{
    MD5_Init(reinterpret_cast<MD5_CTX*>(context_));
}
void TMD5RtlHasher::Update(const void* buffer, uint32_t length)
{
    MD5_Update(reinterpret_cast<MD5_CTX*>(context_), buffer, length);
}
TMD5Digest TMD5RtlHasher::Final()
{
    // MD5_Final pads and finishes the context it is given. Working on a copy leaves context_ open
    // for more Update calls or another Final.
    MD5_CTX copy;
    std::memcpy(&copy, context_, sizeof(copy));
    TMD5Digest digest;
    // MD5_Final takes no output length and writes MD5_DIGEST_LENGTH bytes, so the array has to
    // match exactly.
    static_assert(sizeof(digest) == MD5_DIGEST_LENGTH);
    MD5_Final(digest.data(), &copy);
    return digest;
}

void TSHA1SoftHasher::Reset()
{
    SHA1_Init(reinterpret_cast<SHA_CTX*>(context_));
}
void TSHA1SoftHasher::Update(const void* buffer, uint32_t length)
{
    SHA1_Update(reinterpret_cast<SHA_CTX*>(context_), buffer, length);
}
TSHA1Digest TSHA1SoftHasher::Final()
{
    // Finished on a copy for the same reason as in the MD5 hasher: the running context stays
    // usable.
    SHA_CTX copy;
    std::memcpy(&copy, context_, sizeof(copy));
    TSHA1Digest digest;
    static_assert(sizeof(digest) == SHA_DIGEST_LENGTH);
    SHA1_Final(digest.data(), &copy);
    return digest;
}

// ---- Registries and factories ----

namespace {

// The self-test runs more than once on one object, so that state a Reset
// fails to clear shows up as a wrong digest.
constexpr int kSelfTestRuns = 3;

// Turns every failure, whether an empty class, a failed construction or a wrong digest, into a log
// entry and false, so callers need no exception handling.
template <class Base> bool TestClass(const TClassOf<Base>& cls)
{
    try {
        if (!cls)
            throw EArgumentError(std::string("No hasher class"));
        TOwned<Base> hasher = cls.Create();
        for (int i = 0; i < kSelfTestRuns; ++i)
            hasher->SelfTest();
        Free(hasher);
        return true;
    } catch (...) {
        LogHasherFailure(std::current_exception());
        return false;
    }
}

// One family's registered classes and current class. `data` guards both;
// `first` lets one thread at a time register the built-in class.
template <class Base> struct TRegistry
{
    // Where both locks are needed, `first` is taken before `data`; the opposite order could
    // deadlock with Create. Self-tests run without `data` held.
    std::mutex data;
    std::mutex first;
    // Kept in order of registration; registering a class twice lists it twice.
    std::vector<TClassOf<Base>> classes;
    // The class registered last, or empty while none has passed its test.
    TClassOf<Base> current;

    TClassOf<Base> Current()
    {
        std::lock_guard<std::mutex> g(data);
        return current;
    }
    std::vector<TClassOf<Base>> Classes()
    {
        std::lock_guard<std::mutex> g(data);
        return classes;
    }
    // Tests before locking, so slow hashing does not hold up other threads. A class that fails
    // leaves both the list and the current class as they were.
    void Register(const TClassOf<Base>& cls)
    {
        if (!TestClass(cls))
            return;
        std::lock_guard<std::mutex> g(data);
        classes.push_back(cls);
        current = cls;
    }
    void RegisterDefault(const TClassOf<Base>& builtin, const char* message)
    {
        Register(builtin);
        // Register reports no failure, so the outcome is read from the current class. If the
        // built-in fails while another class is already current, nothing is thrown and that class
        // stays.
        if (!Current())
            throw Exception(std::string(message));
    }
    TOwned<Base> Create(const TClassOf<Base>& builtin, const char* message)
    {
        TClassOf<Base> cls = Current();
        if (!cls) {
            std::lock_guard<std::mutex> g(first);
            // Looks again under the lock: if two threads both found the registry empty, the second
            // waits here and then finds the class the first registered, instead of testing and
            // listing it again.
            cls = Current();
            if (!cls) {
                // If this throws, the guard releases the lock and the registry stays empty, so the
                // next request tries again.
                RegisterDefault(builtin, message);
                cls = Current();
            }
        }
        return cls.Create();
    }
    // Returns the registry to its starting state; a later Create registers the built-in class
    // anew.
    void Clear()
    {
        std::lock_guard<std::mutex> g(data);
        classes.clear();
        current = TClassOf<Base>();
    }
};

// Function-local statics, so the registries exist before any static
// initialiser of another module asks for a hasher.
template <class Base> TRegistry<Base>& Registry()
{
    static TRegistry<Base> registry;
    return registry;
}

// One hasher per thread lets callers reuse an object without locking.
thread_local TOwned<TMD5BaseHasher> t_md5Hasher;
thread_local TOwned<TSHA1BaseHasher> t_sha1Hasher;

} // namespace

namespace {

// Each family's built-in class, registered when nothing else is, and the
// message raised when even that one fails its self-test.
template <class Base> struct TFamily;
// clang-format off
template <> struct TFamily<TCRC32BaseHasher> { using Builtin = TCRC32SoftHasher; static constexpr const char* kNotFound = "CRC32 hasher not found"; };
template <> struct TFamily<TCRC32CBaseHasher> { using Builtin = TCRC32CSoftHasher; static constexpr const char* kNotFound = "CRC32C hasher not found"; };
template <> struct TFamily<TCRC64BaseHasher> { using Builtin = TCRC64SoftHasher; static constexpr const char* kNotFound = "CRC64 hasher not found"; };
template <> struct TFamily<TMD5BaseHasher> { using Builtin = TMD5RtlHasher; static constexpr const char* kNotFound = "MD5 hasher not found"; };
template <> struct TFamily<TSHA1BaseHasher> { using Builtin = TSHA1SoftHasher; static constexpr const char* kNotFound = "SHA1 hasher not found"; };
// clang-format on

template <class Base> void RegisterDefault()
{
    // TFamily has no general definition, so a Base without its own specialisation fails to compile
    // here.
    Registry<Base>().RegisterDefault(TClassOf<Base>::template Of<typename TFamily<Base>::Builtin>(),
                                     TFamily<Base>::kNotFound);
}

template <class Base> TOwned<Base> Create()
{
    return Registry<Base>().Create(TClassOf<Base>::template Of<typename TFamily<Base>::Builtin>(),
                                   TFamily<Base>::kNotFound);
}

} // namespace

// clang-format off
bool TestHasherClass(const TCRC32BaseHasherClass& cls) { return TestClass(cls); }
bool TestHasherClass(const TCRC32CBaseHasherClass& cls) { return TestClass(cls); }
bool TestHasherClass(const TCRC64BaseHasherClass& cls) { return TestClass(cls); }
bool TestHasherClass(const TMD5BaseHasherClass& cls) { return TestClass(cls); }
bool TestHasherClass(const TSHA1BaseHasherClass& cls) { return TestClass(cls); }

// A class that fails its self-test is logged and left out without telling the caller;
// TestHasherClass answers the question directly.
void RegisterCRC32Hasher(const TCRC32BaseHasherClass& cls) { Registry<TCRC32BaseHasher>().Register(cls); }
void RegisterCRC32CHasher(const TCRC32CBaseHasherClass& cls) { Registry<TCRC32CBaseHasher>().Register(cls); }
void RegisterCRC64Hasher(const TCRC64BaseHasherClass& cls) { Registry<TCRC64BaseHasher>().Register(cls); }
void RegisterMD5Hasher(const TMD5BaseHasherClass& cls) { Registry<TMD5BaseHasher>().Register(cls); }
void RegisterSHA1Hasher(const TSHA1BaseHasherClass& cls) { Registry<TSHA1BaseHasher>().Register(cls); }

// These make the built-in class current even when another one was registered before, and add a
// list entry on each successful call.
void RegisterDefaultCRC32Hasher() { RegisterDefault<TCRC32BaseHasher>(); }
void RegisterDefaultCRC32CHasher() { RegisterDefault<TCRC32CBaseHasher>(); }
void RegisterDefaultCRC64Hasher() { RegisterDefault<TCRC64BaseHasher>(); }
void RegisterDefaultMD5Hasher() { RegisterDefault<TMD5BaseHasher>(); }
void RegisterDefaultSHA1Hasher() { RegisterDefault<TSHA1BaseHasher>(); }

TOwned<TCRC32BaseHasher> CreateCRC32Hasher() { return Create<TCRC32BaseHasher>(); }
TOwned<TCRC32CBaseHasher> CreateCRC32CHasher() { return Create<TCRC32CBaseHasher>(); }
TOwned<TCRC64BaseHasher> CreateCRC64Hasher() { return Create<TCRC64BaseHasher>(); }
TOwned<TMD5BaseHasher> CreateMD5Hasher() { return Create<TMD5BaseHasher>(); }
TOwned<TSHA1BaseHasher> CreateSHA1Hasher() { return Create<TSHA1BaseHasher>(); }

// The lists are copies taken under the lock, so later registrations do not show in them.
TCRC32BaseHasherClassDynArray CRC32HasherClasses() { return Registry<TCRC32BaseHasher>().Classes(); }
TCRC32CBaseHasherClassDynArray CRC32CHasherClasses() { return Registry<TCRC32CBaseHasher>().Classes(); }
TCRC64BaseHasherClassDynArray CRC64HasherClasses() { return Registry<TCRC64BaseHasher>().Classes(); }
TMD5BaseHasherClassDynArray MD5HasherClasses() { return Registry<TMD5BaseHasher>().Classes(); }
TSHA1BaseHasherClassDynArray SHA1HasherClasses() { return Registry<TSHA1BaseHasher>().Classes(); }
// clang-format on

TMD5BaseHasher* ThreadMD5Hasher()
{
    // The object keeps the class that was current at the first call; a later registration has no
    // effect on this thread until FreeThreadHashers. The pointer stays owned by the thread, and
    // its callers share one state, so one message must be finished before the next begins.
    if (!t_md5Hasher)
        t_md5Hasher = CreateMD5Hasher();
    return t_md5Hasher.get();
}

TSHA1BaseHasher* ThreadSHA1Hasher()
{
    if (!t_sha1Hasher)
        t_sha1Hasher = CreateSHA1Hasher();
    return t_sha1Hasher.get();
}

void FreeThreadHashers()
{
    // Reaches only the calling thread's objects, and pointers it got from ThreadMD5Hasher or
    // ThreadSHA1Hasher become invalid.
    t_md5Hasher.reset();
    t_sha1Hasher.reset();
}

void ClearHasherRegistries()
{
    Registry<TCRC32BaseHasher>().Clear();
    Registry<TCRC32CBaseHasher>().Clear();
    Registry<TCRC64BaseHasher>().Clear();
    Registry<TMD5BaseHasher>().Clear();
    Registry<TSHA1BaseHasher>().Clear();
}

void FinalizeHashers()
{
    FreeThreadHashers();
    ClearHasherRegistries();
}

namespace {
// The variable exists so that its initialiser runs during static initialisation and registers the
// clean-up hook without an explicit call.
const bool g_hashersFinalizeRegistered = RegisterBaseLibraryFinalizeHook(&FinalizeHashers);
} // namespace
