/*
 * Builds the contents and the two containers once, then offers the old tree through Install and
 * the matching result through Expected. The containers must be applied in order, because B2 is
 * both the target of the first patch of b.bin and the source of the second.
 */
#include "ReferenceUpdate.h"

#include "BpaBuilder.h"

namespace mendra_test {

ReferenceUpdate::ReferenceUpdate() : B1(TextLike(1500)), C1(PseudoRandom(700, 5))
{
    B2 = B1;
    B2[20] = '2';
    B3 = B2;
    // Five inserted bytes shift everything from offset 700 on, so this patch changes the length
    // (1500 to 1505), unlike the step from B1 to B2.
    B3.insert(B3.begin() + 700, {'t', 'h', 'r', 'e', 'e'});
    C2 = C1;
    C2[600] ^= 0x55;
    // Replace, patch, delete, delete of a missing file...
    Downloads.push_back(BpaBuilder()
                            .Add("a.txt", Text("new a"))
                            .Delete("d.txt")
                            .Delete("e.txt")
                            .Patch("b.bin", B1, B2)
                            .Download());
    // ...then a patch on top of a prepared file, a patch, and an add into a
    // new folder.
    Downloads.push_back(BpaBuilder()
                            .Add("new/sub/f.txt", Text("f"))
                            .Patch("b.bin", B2, B3)
                            .Patch("lib/c.dat", C1, C2)
                            .Download());
}

void ReferenceUpdate::Install(MemoryHost& host) const
{
    host.AddFile("a.txt", Text("old a"));
    host.AddFile("b.bin", B1);
    host.AddFile("lib/c.dat", C1);
    host.AddFile("d.txt", Text("old d"));
    host.AddFile("keep.txt", Text("untouched"));
}

// Edits a copy of the earlier snapshot, so files the update does not touch, such as keep.txt, must
// stay as they were. Values start with F for a file and are D for a folder; e.txt needs no erase
// because Install never adds it.
Tree ReferenceUpdate::Expected(const Tree& before, const std::string& root) const
{
    Tree t = before;
    t[root + "a.txt"] = "Fnew a";
    t[root + "b.bin"] = FileValue(B3);
    t[root + "lib/c.dat"] = FileValue(C2);
    t.erase(root + "d.txt");
    t[root + "new"] = "D";
    t[root + "new/sub"] = "D";
    t[root + "new/sub/f.txt"] = "Ff";
    return t;
}

const ReferenceUpdate& Reference()
{
    static const ReferenceUpdate reference;
    return reference;
}

} // namespace mendra_test
