#!/usr/bin/env python3
"""Writes the program's binding of the browser library as C++ from the member
lists of interfaces/cef/cef_capi_members.h.

Usage: cefgen.py MEMBERS OUTDIR WRAPPER_SOURCES HANDLER_SOURCES

Writes into OUTDIR:
  CEFInterfacesGen.h     the interfaces ICef<Name> (one pure operation per
                         function member) and the TCefTraits of every structure;
  CEFWrappersGen.h       the wrappers TCef<Name>Ref of received structures,
                         declarations only;
  CEFWrappersGen<i>.cpp  their definitions, i = 1..WRAPPER_SOURCES, the
                         structures spread evenly over the files;
  CEFHandlersGen.h       the implemented structures TCef<Name>Own;
  CEFHandlersGen<i>.cpp  their constructors, which fill every slot with its
                         entry point, i = 1..HANDLER_SOURCES;
  CEFClientBaseGen.h     the client base TBaseChromiumClient: one event and
                         one operation per function member of the client's
                         handler structures (QS_CEF_CLIENT_HANDLERS);
  CEFClientBaseGen.cpp   its operations;
  CEFClientHandlersGen.h the client's handler objects TCef<Name>Imp, which
                         forward every callback to the client base;
  CEFClientHandlersGen.cpp their operations.

Every class has its first virtual function defined in one generated source,
so its virtual table and operations are compiled once. A file whose text
would not change is left alone. Python 3 standard library only.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cmake'))
from codegen_util import write_if_changed  # noqa: E402

IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
DEFINE = re.compile(r'^#define (QS_CEF_[A-Z_]+|QS_CEF_MEMBERS_(\w+))\(X\)\s*\\?\s*$')
BASES = {
    # base kind: (interface base, wrapper base)
    'Ref': ('ICefBase', 'TCefBaseRef'),
    'Scoped': ('ICefBaseScoped', 'TCefBaseScopedRef'),
    'Pref': ('ICefPreferenceManager', 'TCefPreferenceManagerRef'),
}


class GenError(Exception):
    pass


class Member:
    def __init__(self, member, operation, result, kinds):
        self.member, self.operation, self.result, self.kinds = member, operation, result, kinds

    def params(self):
        return ', '.join('TCefArgP<%s> a%d' % (k, i + 1) for i, k in enumerate(self.kinds))

    def args(self):
        return ', '.join('a%d' % (i + 1) for i in range(len(self.kinds)))

    def kind_list(self):
        return ', '.join([self.result] + self.kinds)


class Struct:
    def __init__(self, name, short, base, count, extra):
        self.name, self.short, self.base, self.count, self.extra = name, short, base, count, extra
        self.members = []
        # Operations of the base wrapper that this one answers by forwarding.
        self.forwarded = []


def split_args(text):
    """Splits X(...) arguments at top-level commas (<>, () and "" nest)."""
    parts, depth, cur, quoted = [], 0, '', False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch in '<(':
            depth += 1
        elif not quoted and ch in '>)':
            depth -= 1
        if ch == ',' and depth == 0 and not quoted:
            parts.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    if depth != 0 or quoted:
        raise GenError('unbalanced arguments: ' + text)
    return parts


def read_lists(path):
    """Returns {macro name: [argument lists]} of every X-list macro."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    lists, current = {}, None
    for number, line in enumerate(lines, 1):
        m = DEFINE.match(line)
        if m:
            current = m.group(1)
            if current in lists:
                raise GenError('%s:%d: %s defined twice' % (path, number, current))
            lists[current] = []
            if not line.rstrip().endswith('\\'):
                current = None
            continue
        if current is None:
            continue
        body = line.strip()
        cont = body.endswith('\\')
        body = body.rstrip('\\').strip()
        if body:
            if not (body.startswith('X(') and body.endswith(')')):
                raise GenError('%s:%d: expected X(...) in %s' % (path, number, current))
            lists[current].append(split_args(body[2:-1]))
        if not cont:
            current = None
    return lists


def build(lists):
    def structs(macro, with_base):
        out = []
        for args in lists.get(macro, []):
            if with_base:
                if len(args) < 4 or args[2] not in BASES:
                    raise GenError('%s: bad entry %r' % (macro, args))
                s = Struct(args[0], args[1], args[2], int(args[3]), args[4] if len(args) > 4 else None)
            else:
                s = Struct(args[0], args[1], 'Ref', None, None)
            if not IDENT.match(s.name) or not IDENT.match(s.short):
                raise GenError('%s: bad name %r' % (macro, args))
            members = lists.get('QS_CEF_MEMBERS_' + s.name)
            if members is None:
                raise GenError('no member list of ' + s.name)
            for m in members:
                if len(m) < 3 or not IDENT.match(m[0]) or not IDENT.match(m[1]):
                    raise GenError('%s: bad member %r' % (s.name, m))
                s.members.append(Member(m[0], m[1], m[2], m[3:]))
            if s.count is not None and s.count != len(s.members):
                raise GenError('%s: %d members listed, %d counted' % (s.name, len(s.members), s.count))
            out.append(s)
        return out

    wrapped = structs('QS_CEF_WRAPPED', True)
    only = structs('QS_CEF_IMPLEMENTED_ONLY', True)
    # A request context (base Pref) answers as a preference manager.
    pref = [s for s in wrapped if s.name == 'cef_preference_manager_t']
    for s in wrapped + only:
        if s.base == 'Pref':
            if not pref:
                raise GenError('%s: no preference manager to forward to' % s.name)
            s.forwarded = pref[0].members
    known = {s.name: s for s in wrapped + only}
    implemented = []
    for args in lists.get('QS_CEF_IMPLEMENTED', []):
        if args[0] not in known:
            raise GenError('implemented structure without interface: ' + args[0])
        implemented.append(known[args[0]])
    if not wrapped or not implemented:
        raise GenError('no wrapped or implemented structures')
    client = []
    for args in lists.get('QS_CEF_CLIENT_HANDLERS', []):
        if len(args) != 2 or args[0] not in known or known[args[0]] not in implemented:
            raise GenError('client handler that is not implemented: %r' % args)
        if known[args[0]].short != args[1]:
            raise GenError('client handler %s named %s, implemented as %s' % (args[0], args[1],
                                                                             known[args[0]].short))
        client.append(known[args[0]])
    if not client:
        raise GenError('no client handlers')
    seen = set()
    for s in client:
        for m in s.members:
            if m.operation in seen:
                raise GenError('client operation %s twice' % m.operation)
            seen.add(m.operation)
    return wrapped, only, implemented, client


HEAD = '// Generated by browser/cefgen/cefgen.py from interfaces/cef/cef_capi_members.h; do not edit.\n'


def write_interfaces(wrapped, only):
    every = wrapped + only
    out = [HEAD + '// The interfaces of the browser library\'s structures (included by CEFInterfaces.h).',
           '#pragma once', '']
    out += ['struct ICef%s;' % s.short for s in every]
    out.append('')
    for s in every:
        out += ['template <> struct TCefTraits<%s>' % s.name, '{',
                '    using Intf = ICef%s;' % s.short,
                '    static TIntf<ICef%s> UnWrap(%s* data);' % (s.short, s.name), '};']
    out.append('')
    for s in every:
        out += ['// %s' % s.name, 'struct ICef%s : public %s' % (s.short, BASES[s.base][0]), '{',
                '    static constexpr TGUID IID = CefInterfaceIID("ICef%s");' % s.short]
        out += ['    virtual TCefResP<%s> %s(%s) = 0;' % (m.result, m.operation, m.params()) for m in s.members]
        out += ['};', '']
    return '\n'.join(out)


def write_wrappers_header(wrapped):
    out = [HEAD + '// The wrappers of received structures (included by CEFWrappers.h).', '#pragma once', '']
    for s in wrapped:
        base = BASES[s.base][1]
        cls = 'TCef%sRef' % s.short
        out += ['// %s' % s.name, 'class %s : public %s, public ICef%s' % (cls, base, s.short), '{',
                '    QS_CLASS(%s, %s)' % (cls, base),
                '    using Struct = %s;' % s.name,
                '    explicit %s(void* data) : %s(data) {}' % (cls, base),
                '    // The interface over the pointer, taking over its reference; nil for nil.',
                '    static TIntf<ICef%s> UnWrap(%s* data);' % (s.short, s.name),
                '    void* Wrap() override;']
        if s.extra:
            out.append('    %s' % s.extra)
        out += ['    TCefResP<%s> %s(%s) override;' % (m.result, m.operation, m.params()) for m in s.members]
        out += ['    TCefResP<%s> %s(%s) override;' % (m.result, m.operation, m.params()) for m in s.forwarded]
        out += ['', 'protected:', '    void* GetInterface(const TGUID& iid) override;', '', 'private:',
                '    %s* Struct_() const { return static_cast<%s*>(Data()); }' % (s.name, s.name), '};', '']
    return '\n'.join(out)


def write_wrappers_source(chunk):
    out = [HEAD + '// Definitions of the wrappers of received structures.',
           '#include "browser/CEFWrappers.h"', '']
    for s in chunk:
        base = BASES[s.base][1]
        cls = 'TCef%sRef' % s.short
        out += ['// ' + '-' * 75, '// %s' % s.name, '',
                'TIntf<ICef%s> %s::UnWrap(%s* data)' % (s.short, cls, s.name), '{',
                '    if (!data)', '        return nullptr;',
                '    return TIntf<ICef%s>(NewIntf<%s>(data));' % (s.short, cls), '}', '',
                'TIntf<ICef%s> TCefTraits<%s>::UnWrap(%s* data)' % (s.short, s.name, s.name), '{',
                '    return %s::UnWrap(data);' % cls, '}', '',
                'void* %s::Wrap()' % cls, '{', '    return %s::Wrap();' % base, '}', '',
                'void* %s::GetInterface(const TGUID& iid)' % cls, '{',
                '    if (iid == ICef%s::IID)' % s.short,
                '        return static_cast<ICef%s*>(this);' % s.short,
                '    return %s::GetInterface(iid);' % base, '}', '']
        for m in s.members:
            call_args = ''.join(', a%d' % (i + 1) for i in range(len(m.kinds)))
            out += ['TCefResP<%s> %s::%s(%s)' % (m.result, cls, m.operation, m.params()), '{',
                    '    return CefCall<%s>(Struct_(), Struct_()->%s%s);' % (m.kind_list(), m.member, call_args),
                    '}', '']
        for m in s.forwarded:
            out += ['TCefResP<%s> %s::%s(%s)' % (m.result, cls, m.operation, m.params()), '{',
                    '    return %s::%s(%s);' % (base, m.operation, m.args()), '}', '']
    return '\n'.join(out)


def write_handlers_header(implemented):
    out = [HEAD + '// The implemented structures (included by CEFHandlers.h).', '#pragma once', '']
    for s in implemented:
        cls = 'TCef%sOwn' % s.short
        out += ['// %s' % s.name, 'class %s : public TCefBaseOwn, public ICef%s' % (cls, s.short), '{',
                '    QS_CLASS(%s, TCefBaseOwn)' % cls,
                '    using Struct = %s;' % s.name,
                '    %s();' % cls,
                '    void* Wrap() override;',
                '    %s* Struct_() const { return static_cast<%s*>(Data()); }' % (s.name, s.name), '',
                'protected:', '    void* GetInterface(const TGUID& iid) override;', '};', '']
    return '\n'.join(out)


def write_handlers_source(chunk):
    out = [HEAD + '// The implemented structures: every slot gets its entry point.',
           '#include "browser/CEFHandlers.h"', '']
    for s in chunk:
        cls = 'TCef%sOwn' % s.short
        out += ['// ' + '-' * 75, '// %s' % s.name, '',
                '%s::%s() : TCefBaseOwn(sizeof(%s))' % (cls, cls, s.name), '{',
                '    static constexpr TCefParamName kPrefix{"Cef%s"};' % s.short,
                '    %s* s = Struct_();' % s.name]
        for m in s.members:
            out.append('    s->%s = TCefEntry<%s, &ICef%s::%s, kPrefix, TCefParamName{"%s"}, %s>::Fn;'
                       % (m.member, cls, s.short, m.operation, m.operation, m.kind_list()))
        out += ['}', '',
                'void* %s::Wrap()' % cls, '{', '    return TCefBaseOwn::Wrap();', '}', '',
                'void* %s::GetInterface(const TGUID& iid)' % cls, '{',
                '    if (iid == ICef%s::IID)' % s.short,
                '        return static_cast<ICef%s*>(this);' % s.short,
                '    return TCefBaseOwn::GetInterface(iid);', '}', '']
    return '\n'.join(out)


def write_client_base_header(client):
    out = [HEAD + '// The client base of a browser (included by CEFClientBase.h).', '#pragma once', '',
           'class TBaseChromiumClient : public TObject', '{',
           '    QS_CLASS(TBaseChromiumClient, TObject)', '']
    for s in client:
        out.append('    // %s' % s.name)
        for m in s.members:
            params = ''.join(', TCefArgP<%s> a%d' % (k, i + 1) for i, k in enumerate(m.kinds))
            out.append('    using T%sEvent = TMethodPtr<TCefResP<%s>(TBaseChromiumClient* client%s)>;'
                       % (m.operation, m.result, params))
    out += ['', '    // The events, one per operation and named after it.', '    struct TEvents', '    {']
    out += ['        T%sEvent %s;' % (m.operation, m.operation) for s in client for m in s.members]
    out += ['    };', '    TEvents Events;', '']
    for s in client:
        out.append('    // %s' % s.name)
        out += ['    virtual TCefResP<%s> %s(%s);' % (m.result, m.operation, m.params()) for m in s.members]
    out += ['};', '', '// The number of operations (and events) of the client base.',
            'inline constexpr size_t kChromiumClientOperationCount = %d;' % sum(len(s.members) for s in client),
            '']
    return '\n'.join(out)


def write_client_base_source(client):
    out = [HEAD + '// The operations of the client base: each fires its event when set; otherwise it',
           '// answers the kind\'s empty value (nothing for a void operation) and leaves',
           '// out-parameters alone.', '#include "browser/CEFClientBase.h"', '']
    for s in client:
        out += ['// ' + '-' * 75, '// %s' % s.name, '']
        for m in s.members:
            call_args = ''.join(', a%d' % (i + 1) for i in range(len(m.kinds)))
            out += ['TCefResP<%s> TBaseChromiumClient::%s(%s)' % (m.result, m.operation, m.params()), '{',
                    '    if (Events.%s)' % m.operation,
                    '        return Events.%s(this%s);' % (m.operation, call_args),
                    '    return TCefResP<%s>();' % m.result, '}', '']
    return '\n'.join(out)


def write_client_handlers_header(client):
    out = [HEAD + '// The handler objects of a browser client (included by CEFClientHandlers.h).',
           '#pragma once', '']
    for s in client:
        cls, own = 'TCef%sImp' % s.short, 'TCef%sOwn' % s.short
        out += ['// %s' % s.name, 'class %s : public %s, public ICefHandlerDisconnect' % (cls, own), '{',
                '    QS_CLASS(%s, %s)' % (cls, own),
                '    explicit %s(TBaseChromiumClient* client) : client_(client) {}' % cls,
                '    void Disconnect() override;']
        out += ['    TCefResP<%s> %s(%s) override;' % (m.result, m.operation, m.params()) for m in s.members]
        out += ['', 'protected:', '    void* GetInterface(const TGUID& iid) override;', '', 'private:',
                '    std::recursive_mutex lock_;', '    TBaseChromiumClient* client_;', '};', '']
    return '\n'.join(out)


def write_client_handlers_source(client):
    out = [HEAD + '// The handler objects of a browser client: every callback is forwarded under',
           '// the handler\'s lock while the client is connected.', '#include "browser/CEFClientHandlers.h"', '']
    for s in client:
        cls, own = 'TCef%sImp' % s.short, 'TCef%sOwn' % s.short
        out += ['// ' + '-' * 75, '// %s' % s.name, '',
                'void %s::Disconnect()' % cls, '{',
                '    std::lock_guard<std::recursive_mutex> guard(lock_);', '    client_ = nullptr;', '}', '',
                'void* %s::GetInterface(const TGUID& iid)' % cls, '{',
                '    if (iid == ICefHandlerDisconnect::IID)',
                '        return static_cast<ICefHandlerDisconnect*>(this);',
                '    return %s::GetInterface(iid);' % own, '}', '']
        for m in s.members:
            out += ['TCefResP<%s> %s::%s(%s)' % (m.result, cls, m.operation, m.params()), '{',
                    '    std::lock_guard<std::recursive_mutex> guard(lock_);',
                    '    if (!client_)', '        return TCefResP<%s>();' % m.result,
                    '    return client_->%s(%s);' % (m.operation, m.args()), '}', '']
    return '\n'.join(out)


def chunks(items, count):
    """Splits items, in order, into count runs of about equal weight (a
    structure's members plus its fixed part); a structure is never split."""
    weight = lambda s: len(s.members) + 4
    target = (sum(weight(s) for s in items) + count - 1) // count
    while True:
        out, cur, cur_weight = [], [], 0
        for s in items:
            if cur and cur_weight + weight(s) > target:
                out.append(cur)
                cur, cur_weight = [], 0
            cur.append(s)
            cur_weight += weight(s)
        out.append(cur)
        if len(out) <= count:
            return out + [[] for _ in range(count - len(out))]
        target += 1


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    try:
        wrapped, only, implemented, client = build(read_lists(argv[1]))
        n_wrappers, n_handlers = int(argv[3]), int(argv[4])
        if n_wrappers < 1 or n_handlers < 1:
            raise GenError('at least one source of each kind')
    except (GenError, ValueError, OSError) as e:
        sys.stderr.write('cefgen: %s\n' % e)
        return 1
    outdir = argv[2]
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, 'CEFInterfacesGen.h'), write_interfaces(wrapped, only))
    write_if_changed(os.path.join(outdir, 'CEFWrappersGen.h'), write_wrappers_header(wrapped))
    for i, chunk in enumerate(chunks(wrapped, n_wrappers), 1):
        write_if_changed(os.path.join(outdir, 'CEFWrappersGen%d.cpp' % i), write_wrappers_source(chunk))
    write_if_changed(os.path.join(outdir, 'CEFHandlersGen.h'), write_handlers_header(implemented))
    for i, chunk in enumerate(chunks(implemented, n_handlers), 1):
        write_if_changed(os.path.join(outdir, 'CEFHandlersGen%d.cpp' % i), write_handlers_source(chunk))
    write_if_changed(os.path.join(outdir, 'CEFClientBaseGen.h'), write_client_base_header(client))
    write_if_changed(os.path.join(outdir, 'CEFClientBaseGen.cpp'), write_client_base_source(client))
    write_if_changed(os.path.join(outdir, 'CEFClientHandlersGen.h'), write_client_handlers_header(client))
    write_if_changed(os.path.join(outdir, 'CEFClientHandlersGen.cpp'), write_client_handlers_source(client))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
