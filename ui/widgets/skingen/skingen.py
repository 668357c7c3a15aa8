#!/usr/bin/env python3
"""Writes the skin kinds and the named skins as C++ from kinds.def and named.def.

Usage: skingen.py KINDS NAMED OUTDIR
       skingen.py --framework KINDS OUTDIR

The first form writes the widgets' part: OUTDIR/SkinGen.h, OUTDIR/SkinGenTables.cpp
and OUTDIR/SkinGenClasses.cpp, with the skin ids, the kinds the widgets own,
the named skins and the list of every kind. The second writes the kinds marked
"framework" in KINDS (forms, hint forms, popup menus, menu items and their
bases) as OUTDIR/SkinKinds.h and OUTDIR/SkinKinds.cpp for the window framework;
SkinGen.h includes that header as "ui/framework/SkinKinds.h". A file whose text
would not change is left alone, so that a change of values rebuilds only the
tables. Python 3 standard library only.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'cmake'))
from codegen_util import write_if_changed  # noqa: E402

# Field types of the data files: C++ type, TSkinFieldType value, member default.
TYPES = {
    'int32': ('int32_t', 'sftInt32', '0'),
    'bool': ('bool', 'sftBool', 'false'),
    'color': ('TBGRAColor', 'sftColor', '0'),
    'format': ('TTextDrawFormat', 'sftTextFormat', '0'),
    'skinid': ('TSkinId', 'sftSkinId', 'siNull'),
    'cursor': ('TCursor', 'sftCursor', 'crDefault'),
    'image': ('TSkinImage', 'sftImage', None),
    'font': ('TSkinFont', 'sftFont', None),
    'rect': ('TSkinRect', 'sftRect', None),
    'size': ('TSkinSize', 'sftSize', None),
}
TRANSITIONS = {
    'active': 'sctActive',
    'activedark': 'sctActiveDark',
    'pressed': 'sctPressed',
    'presseddark': 'sctPressedDark',
}
MARKS = ('given', 'empty', 'designed')
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
NUMBER = r'-?\d+(?:\.\d+)?'


class DefError(Exception):
    pass


class Field:
    def __init__(self, kind, name, type_, default):
        self.kind, self.name, self.type, self.default = kind, name, type_, default

    def ref(self):
        return '&k%sFields[%d]' % (self.kind.name, self.kind.fields.index(self))

    def init(self):
        """The member's initializer in the class, '' for none."""
        init = TYPES[self.type][2]
        if self.type == 'skinid' and self.kind.framework:
            init = 'TSkinId()'  # the framework does not know the skin ids
        return ' = ' + init if init else ''


class Kind:
    def __init__(self, name, base, framework):
        self.name, self.base, self.framework = name, base, framework
        self.fields = []
        self.changes = []  # (field, value)

    def chain(self):
        k = self
        while k is not None:
            yield k
            k = k.base

    def find(self, name):
        for k in self.chain():
            for f in k.fields:
                if f.name == name:
                    return f
        return None


class Skin:
    def __init__(self, ident, name, kind, mark):
        self.id, self.name, self.kind, self.mark = ident, name, kind, mark
        self.assignments = []  # (field, value)

    def class_name(self):
        return '%s_%s' % (self.kind.name, self.name)


def cxx_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append('\\' + ch)
        elif ord(ch) > 0xFFFF or ord(ch) < 0x20 or ord(ch) == 0x7F:
            raise DefError('character U+%04X not allowed in a text' % ord(ch))
        elif ord(ch) > 0x7F:
            out.append('\\u%04X' % ord(ch))
        else:
            out.append(ch)
    return 'u"%s"' % ''.join(out)


def cxx_double(text):
    return repr(float(text))


def parse_int(text):
    if not re.match(r'^-?\d+$', text):
        raise DefError('not an integer: %s' % text)
    v = int(text)
    if not INT32_MIN <= v <= INT32_MAX:
        raise DefError('out of the 32-bit range: %s' % text)
    return v


def parse_value(type_, text):
    """The value text as the designated initializer of a TSkinValue."""
    text = text.strip()
    if type_ in ('int32', 'format', 'skinid', 'cursor'):
        v = parse_int(text)
        if type_ in ('format', 'skinid', 'cursor') and v < 0:
            raise DefError('negative %s: %s' % (type_, text))
        return '{.Number = %d}' % v if v else '{}'
    if type_ == 'bool':
        if text not in ('true', 'false'):
            raise DefError('not true or false: %s' % text)
        return '{.Number = 1}' if text == 'true' else '{}'
    if type_ == 'color':
        m = re.match(r'^(?:(\w+)\()?([0-9A-F]{8})(\))?$', text)
        if not m or bool(m.group(1)) != bool(m.group(3)) or (m.group(1) and m.group(1) not in TRANSITIONS):
            raise DefError('not a colour (AARRGGBB or a transition of one): %s' % text)
        number = '{.Number = 0x%s' % m.group(2)
        if m.group(1):
            return number + ', .Transition = %s}' % TRANSITIONS[m.group(1)]
        return number + '}' if int(m.group(2), 16) else '{}'
    if type_ in ('image', 'font'):
        m = re.match(r'^"([^"\\]*)"(?: scale=(\d+))?$', text)
        if not m or (type_ == 'font' and m.group(2)):
            raise DefError('not a quoted %s text: %s' % (type_, text))
        parts = []
        if m.group(1):
            parts.append('.Text = %s' % cxx_string(m.group(1)))
        if m.group(2) and int(m.group(2)):
            parts.append('.Number = %d' % parse_int(m.group(2)))
        return '{%s}' % ', '.join(parts)
    if type_ == 'rect':
        m = re.match(r'^\((%s), (%s), (%s), (%s)\)( unscaled)?$' % ((NUMBER,) * 4), text)
        if not m:
            raise DefError('not a rect "(left, top, right, bottom) [unscaled]": %s' % text)
        edges = ', '.join(cxx_double(m.group(i)) for i in range(1, 5))
        if not m.group(5) and all(float(m.group(i)) == 0 for i in range(1, 5)):
            return '{}'
        return '{.Edges = {%s}%s}' % (edges, ', .Unscaled = true' if m.group(5) else '')
    if type_ == 'size':
        m = re.match(r'^(%s)( unscaled)?$' % NUMBER, text)
        if not m:
            raise DefError('not a size "value [unscaled]": %s' % text)
        if not m.group(2) and float(m.group(1)) == 0:
            return '{}'
        return '{.Edges = {%s}%s}' % (cxx_double(m.group(1)), ', .Unscaled = true' if m.group(2) else '')
    raise DefError('unknown type %s' % type_)


def read_lines(path):
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.strip() and not line.lstrip().startswith('#'):
                yield number, line


def fail(path, number, message):
    sys.stderr.write('%s:%d: %s\n' % (path, number, message))
    sys.exit(1)


def read_kinds(path):
    kinds = {}
    order = []
    cur = None
    for number, line in read_lines(path):
        try:
            words = line.split(None, 3)
            if words[0] == 'kind' and not line.startswith(' '):
                words = line.split()
                if len(words) not in (3, 4) or not IDENT.match(words[1]) or words[3:] not in ([], ['framework']):
                    raise DefError('expected "kind NAME BASE [framework]"')
                name, base, framework = words[1], words[2], len(words) == 4
                if name in kinds or name == 'TSkin':
                    raise DefError('kind %s declared twice' % name)
                if base != 'TSkin' and base not in kinds:
                    raise DefError('base %s is not declared before %s' % (base, name))
                if framework and base != 'TSkin' and not kinds[base].framework:
                    raise DefError('framework kind %s stands on %s, which the widgets own' % (name, base))
                cur = Kind(name, kinds.get(base), framework)
                kinds[name] = cur
                order.append(cur)
            elif words[0] == 'field' and cur is not None:
                if len(words) != 4 or not IDENT.match(words[1]) or words[2] not in TYPES:
                    raise DefError('expected "field NAME TYPE DEFAULT"')
                if cur.find(words[1]):
                    raise DefError('field %s already in the chain of %s' % (words[1], cur.name))
                f = Field(cur, words[1], words[2], None)
                f.default = parse_value(f.type, words[3])
                cur.fields.append(f)
            elif words[0] == 'set' and cur is not None:
                if len(words) < 3:
                    raise DefError('expected "set FIELD VALUE"')
                f = cur.find(words[1])
                if f is None or f.kind is cur:
                    raise DefError('%s is not an inherited field of %s' % (words[1], cur.name))
                cur.changes.append((f, parse_value(f.type, line.split(None, 2)[2])))
            else:
                raise DefError('unexpected line')
        except DefError as e:
            fail(path, number, str(e))
    return kinds, order


def read_named(path, kinds):
    skins = []
    names = set()
    for number, line in read_lines(path):
        try:
            words = line.split()
            if words[0] == 'skin' and not line.startswith(' '):
                if len(words) != 5:
                    raise DefError('expected "skin ID NAME KIND MARK"')
                ident = parse_int(words[1])
                if ident != len(skins) + 1:
                    raise DefError('skin id %d out of order (expected %d)' % (ident, len(skins) + 1))
                if not IDENT.match(words[2]) or words[2] in names:
                    raise DefError('bad or repeated skin name %s' % words[2])
                if words[3] not in kinds:
                    raise DefError('unknown kind %s' % words[3])
                if words[4] not in MARKS:
                    raise DefError('mark must be one of %s' % ', '.join(MARKS))
                names.add(words[2])
                skins.append(Skin(ident, words[2], kinds[words[3]], words[4]))
            elif words[0] == 'set' and skins:
                skin = skins[-1]
                if skin.mark == 'empty':
                    raise DefError('skin %s is marked empty' % skin.name)
                f = skin.kind.find(words[1]) if len(words) >= 3 else None
                if f is None:
                    raise DefError('no field %s in kind %s' % (words[1], skin.kind.name))
                skin.assignments.append((f, parse_value(f.type, line.split(None, 2)[2])))
            else:
                raise DefError('unexpected line')
        except DefError as e:
            fail(path, number, str(e))
    if not skins:
        fail(path, 0, 'no skins')
    return skins


HEADER = '// Generated by ui/widgets/skingen/skingen.py from kinds.def and named.def: do not edit.\n'
FRAMEWORK_HEADER = '// Generated by ui/widgets/skingen/skingen.py from kinds.def: do not edit.\n'


def kind_classes(kinds):
    out = []
    for k in kinds:
        base = k.base.name if k.base else 'TSkin'
        out += ['class %s : public %s' % (k.name, base), '{',
                '    QS_CLASS(%s, %s)' % (k.name, base), '',
                '    // Out of line, so that the code which makes and frees skins stays small.',
                '    explicit %s(bool shared);' % k.name,
                '    ~%s() override;' % k.name,
                '    void AfterConstruction() override;',
                '    // The fields this kind declares, in order.',
                '    static std::span<const TSkinField> Fields();']
        if k.fields:
            out.append('')
        for f in k.fields:
            out.append('    %s %s%s;' % (TYPES[f.type][0], f.name, f.init()))
        out += ['};', '']
    return out


def field_tables(kinds, linkage):
    """The field and change tables of the kinds; linkage 'extern' for the framework's, whose
    fields the widgets' named skins assign."""
    out = []
    for k in kinds:
        if k.fields:
            if linkage == 'extern':
                out.append('const TSkinField k%sFields[%d] = {' % (k.name, len(k.fields)))
            else:
                out.append('constexpr TSkinField k%sFields[] = {' % k.name)
            for f in k.fields:
                out.append('    {"%s", %s, SkinMember(&%s::%s), %s},'
                           % (f.name, TYPES[f.type][1], k.name, f.name, f.default))
            out += ['};', '']
    return out


def change_tables(kinds):
    out = []
    for k in kinds:
        if k.changes:
            out.append('constexpr TSkinAssignment k%sChanges[] = {' % k.name)
            out += ['    {%s, %s},' % (f.ref(), v) for f, v in k.changes]
            out += ['};', '']
    return out


def kind_members(kinds):
    out = []
    for k in kinds:
        base = k.base.name if k.base else 'TSkin'
        out += ['%s::%s(bool shared) : %s(shared) {}' % (k.name, k.name, base), '',
                '%s::~%s() = default;' % (k.name, k.name), '',
                'void %s::AfterConstruction()' % k.name, '{', '    %s::AfterConstruction();' % base]
        if k.fields:
            out.append('    AssignSkinDefaults(*this, k%sFields);' % k.name)
        if k.changes:
            out.append('    AssignSkinValues(*this, k%sChanges);' % k.name)
        out += ['}', '', 'std::span<const TSkinField> %s::Fields()' % k.name, '{',
                '    return %s;' % ('k%sFields' % k.name if k.fields else '{}'), '}', '']
    return out


def write_framework_header(order):
    kinds = [k for k in order if k.framework]
    out = [FRAMEWORK_HEADER, '#pragma once', '', '#include "ui/framework/skins/SkinFields.h"', '']
    out += kind_classes(kinds)
    out.append('// The fields of the kinds, which the named skins of the widgets assign.')
    out += ['extern const TSkinField k%sFields[%d];' % (k.name, len(k.fields)) for k in kinds if k.fields]
    return '\n'.join(out + [''])


def write_framework_source(order):
    kinds = [k for k in order if k.framework]
    out = [FRAMEWORK_HEADER, '#include "ui/framework/SkinKinds.h"', '']
    out += field_tables(kinds, 'extern')
    out += ['namespace {', ''] + change_tables(kinds) + ['} // namespace', '']
    out += kind_members(kinds)
    return '\n'.join(out)


def write_header(order, skins):
    out = [HEADER, '#pragma once', '', '#include "ui/framework/SkinKinds.h"', '#include "ui/widgets/skins/NamedSkins.h"', '',
           '#include <array>', '', 'enum TSkinId : int32_t {', '    siNull = 0,']
    out += ['    si%s = %d,' % (s.name, s.id) for s in skins]
    out += ['};', '', '// siNull and the named skins.',
            'constexpr int kSkinIdCount = %d;' % (len(skins) + 1), '']
    out += kind_classes([k for k in order if not k.framework])
    out += ['// The skin-class table: the class of every skin id, empty for siNull.',
            'const std::array<TSkinClass, kSkinIdCount>& SkinClasses();', '']
    return '\n'.join(out)


def write_tables(order, skins):
    kinds = [k for k in order if not k.framework]
    out = [HEADER, '#include "ui/widgets/SkinGen.h"', '', 'namespace {', '']
    out += field_tables(kinds, 'internal')
    out += change_tables(kinds)
    out.append('constexpr TSkinAssignment kNamedAssignments[] = {')
    starts = [0, 0]
    for s in skins:
        if s.assignments:
            out.append('    // %d %s' % (s.id, s.name))
        out += ['    {%s, %s},' % (f.ref(), v) for f, v in s.assignments]
        starts.append(starts[-1] + len(s.assignments))
    if starts[-1] == 0:
        out.append('    {nullptr, {}},')
    out += ['};', '', '// Where the assignments of each skin id begin; the last entry ends them.',
            'constexpr int kNamedAssignmentStart[kSkinIdCount + 1] = {']
    out += ['    %s,' % ', '.join(str(v) for v in starts[i:i + 16]) for i in range(0, len(starts), 16)]
    out += ['};', '', 'constexpr const char* kSkinClassNames[kSkinIdCount] = {', '    "",']
    out += ['    "%s",' % s.class_name() for s in skins]
    out += ['};', '', '} // namespace', '']
    out += kind_members(kinds)
    out += ['TClass NamedSkinClassInfo(TSkinId id)', '{',
            '    static const TClassInfo infos[kSkinIdCount] = {', '        {"", nullptr},']
    out += ['        {kSkinClassNames[%d], %s::StaticClass()},' % (s.id, s.kind.name) for s in skins]
    out += ['    };', '    return id > 0 && id < kSkinIdCount ? &infos[id] : nullptr;', '}', '',
            'const char* SkinClassName(TSkinId id)', '{',
            '    return id >= 0 && id < kSkinIdCount ? kSkinClassNames[id] : "";', '}', '',
            'std::span<const TSkinAssignment> NamedSkinAssignments(TSkinId id)', '{',
            '    if (id < 0 || id >= kSkinIdCount)', '        return {};',
            '    return {kNamedAssignments + kNamedAssignmentStart[id], kNamedAssignments + kNamedAssignmentStart[id + 1]};',
            '}', '']
    return '\n'.join(out)


def write_classes(order, skins):
    out = [HEADER, '#include "ui/widgets/SkinGen.h"', '', 'namespace {', '',
           'template <class Kind> TOwned<TSkin> NewNamedSkin(bool shared, TSkinId id)', '{',
           '    return TOwned<TSkin>(New<TNamedSkin<Kind>>(shared, id).release());', '}', '',
           'using TNamedSkinMaker = TOwned<TSkin> (*)(bool shared, TSkinId id);', '',
           '// The maker of each skin id\'s kind.',
           'constexpr TNamedSkinMaker kNamedSkinMakers[kSkinIdCount] = {', '    nullptr,']
    out += ['    NewNamedSkin<%s>,' % s.kind.name for s in skins]
    out += ['};', '', '// The factory of one named class.',
            'template <TSkinId Id> TOwned<TSkin> MakeNamedSkin(bool shared)', '{',
            '    return kNamedSkinMakers[Id](shared, Id);', '}', '', '} // namespace', '',
            'std::span<const TSkinKindInfo> SkinKinds()', '{',
            '    static const TSkinKindInfo kinds[] = {']
    out += ['        {TSkinClass::Of<%s>(), %s::Fields()},' % (k.name, k.name) for k in order]
    out += ['    };', '    return kinds;', '}', '',
            'const std::array<TSkinClass, kSkinIdCount>& SkinClasses()', '{',
            '    static const std::array<TSkinClass, kSkinIdCount> classes{', '        TSkinClass(),']
    out += ['        TSkinClass::FromFactory(NamedSkinClassInfo(si%s), MakeNamedSkin<si%s>),' % (s.name, s.name)
            for s in skins]
    out += ['    };', '    return classes;', '}', '']
    return '\n'.join(out)


def main(argv):
    if len(argv) == 4 and argv[1] == '--framework':
        kinds, order = read_kinds(argv[2])
        os.makedirs(argv[3], exist_ok=True)
        write_if_changed(os.path.join(argv[3], 'SkinKinds.h'), write_framework_header(order))
        write_if_changed(os.path.join(argv[3], 'SkinKinds.cpp'), write_framework_source(order))
        return 0
    if len(argv) != 4 or argv[1].startswith('-'):
        sys.stderr.write(__doc__)
        return 2
    kinds, order = read_kinds(argv[1])
    skins = read_named(argv[2], kinds)
    os.makedirs(argv[3], exist_ok=True)
    write_if_changed(os.path.join(argv[3], 'SkinGen.h'), write_header(order, skins))
    write_if_changed(os.path.join(argv[3], 'SkinGenTables.cpp'), write_tables(order, skins))
    write_if_changed(os.path.join(argv[3], 'SkinGenClasses.cpp'), write_classes(order, skins))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
