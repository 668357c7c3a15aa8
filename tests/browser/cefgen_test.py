"""Tests of the browser binding generator: what it writes and what it refuses.

Run by ctest as: python3 cefgen_test.py PATH/TO/cefgen.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

MEMBERS = """\
// comment lines and other code are skipped
using KThing = KRec<cef_point_t, "aPoint">;

#define QS_CEF_MEMBERS_cef_browser_t(X) \\
    X(get_host, GetHost, KObj<cef_browser_host_t>) \\
    X(find, Find, KVoid, KStr, KRec<cef_point_t, "aAt">, KBool)

#define QS_CEF_MEMBERS_cef_registration_t(X)

#define QS_CEF_MEMBERS_cef_preference_manager_t(X) \\
    X(has_preference, HasPreference, KBool, KStr)

#define QS_CEF_MEMBERS_cef_request_context_t(X) \\
    X(is_global, IsGlobal, KBool)

#define QS_CEF_MEMBERS_cef_task_t(X) \\
    X(execute, Execute, KVoid)

#define QS_CEF_WRAPPED(X) \\
    X(cef_browser_t, Browser, Ref, 2) \\
    X(cef_registration_t, Registration, Ref, 0, QS_CEF_CLASS_FUNCTIONS_Registration) \\
    X(cef_preference_manager_t, PreferenceManager, Ref, 1) \\
    X(cef_request_context_t, RequestContext, Pref, 1)

#define QS_CEF_IMPLEMENTED_ONLY(X) \\
    X(cef_task_t, Task, Ref, 1)

#define QS_CEF_IMPLEMENTED(X) \\
    X(cef_task_t, Task, 48) \\
    X(cef_browser_t, Browser, 64)

#define QS_CEF_CLIENT_HANDLERS(X) \\
    X(cef_browser_t, Browser) \\
    X(cef_task_t, Task)
"""


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, 'out')

    def run_generator(self, members, wrappers='2', handlers='1'):
        path = os.path.join(self.dir.name, 'members.h')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(members)
        return subprocess.run([sys.executable, GENERATOR, path, self.out, wrappers, handlers],
                              capture_output=True, text=True)

    def read(self, name):
        with open(os.path.join(self.out, name), encoding='utf-8') as f:
            return f.read()

    def test_writes_interfaces_wrappers_and_entry_points(self):
        result = self.run_generator(MEMBERS)
        self.assertEqual(result.returncode, 0, result.stderr)
        interfaces = self.read('CEFInterfacesGen.h')
        self.assertIn('struct ICefBrowser : public ICefBase\n{', interfaces)
        self.assertIn('    virtual TCefResP<KVoid> Find(TCefArgP<KStr> a1, TCefArgP<KRec<cef_point_t, "aAt">> a2, '
                      'TCefArgP<KBool> a3) = 0;', interfaces)
        self.assertIn('struct ICefRequestContext : public ICefPreferenceManager', interfaces)
        self.assertIn('template <> struct TCefTraits<cef_task_t>', interfaces)

        header = self.read('CEFWrappersGen.h')
        self.assertIn('class TCefBrowserRef : public TCefBaseRef, public ICefBrowser', header)
        self.assertIn('    TCefResP<KObj<cef_browser_host_t>> GetHost() override;', header)
        self.assertIn('    QS_CEF_CLASS_FUNCTIONS_Registration', header)
        self.assertNotIn('TCefTaskRef', header)
        self.assertIn('class TCefRequestContextRef : public TCefPreferenceManagerRef, public ICefRequestContext',
                      header)

        sources = self.read('CEFWrappersGen1.cpp') + self.read('CEFWrappersGen2.cpp')
        self.assertIn('TCefResP<KObj<cef_browser_host_t>> TCefBrowserRef::GetHost()\n{\n'
                      '    return CefCall<KObj<cef_browser_host_t>>(Struct_(), Struct_()->get_host);\n}', sources)
        self.assertIn('    return CefCall<KVoid, KStr, KRec<cef_point_t, "aAt">, KBool>(Struct_(), Struct_()->find, '
                      'a1, a2, a3);', sources)
        # A request context forwards the preference manager's operations.
        self.assertIn('TCefResP<KBool> TCefRequestContextRef::HasPreference(TCefArgP<KStr> a1)\n{\n'
                      '    return TCefPreferenceManagerRef::HasPreference(a1);\n}', sources)
        # Each structure is defined in exactly one source.
        self.assertEqual(sources.count('void* TCefBrowserRef::Wrap()'), 1)

        handlers = self.read('CEFHandlersGen1.cpp')
        self.assertIn('    s->execute = TCefEntry<TCefTaskOwn, &ICefTask::Execute, kPrefix, '
                      'TCefParamName{"Execute"}, KVoid>::Fn;', handlers)
        self.assertIn('TCefBrowserOwn::TCefBrowserOwn() : TCefBaseOwn(sizeof(cef_browser_t))', handlers)

        # The client base: one event and one operation per member of the
        # client's handler structures, in their order.
        base = self.read('CEFClientBaseGen.h')
        self.assertIn('    using TFindEvent = TMethodPtr<TCefResP<KVoid>(TBaseChromiumClient* client, '
                      'TCefArgP<KStr> a1, TCefArgP<KRec<cef_point_t, "aAt">> a2, TCefArgP<KBool> a3)>;', base)
        self.assertLess(base.index('        TGetHostEvent GetHost;'), base.index('        TExecuteEvent Execute;'))
        self.assertIn('    virtual TCefResP<KVoid> Execute();', base)
        self.assertIn('inline constexpr size_t kChromiumClientOperationCount = 3;', base)
        self.assertIn('TCefResP<KVoid> TBaseChromiumClient::Find(TCefArgP<KStr> a1, '
                      'TCefArgP<KRec<cef_point_t, "aAt">> a2, TCefArgP<KBool> a3)\n{\n'
                      '    if (Events.Find)\n        return Events.Find(this, a1, a2, a3);\n'
                      '    return TCefResP<KVoid>();\n}', self.read('CEFClientBaseGen.cpp'))

        # The client's handler objects forward under their lock.
        self.assertIn('class TCefTaskImp : public TCefTaskOwn, public ICefHandlerDisconnect',
                      self.read('CEFClientHandlersGen.h'))
        self.assertIn('TCefResP<KObj<cef_browser_host_t>> TCefBrowserImp::GetHost()\n{\n'
                      '    std::lock_guard<std::recursive_mutex> guard(lock_);\n'
                      '    if (!client_)\n        return TCefResP<KObj<cef_browser_host_t>>();\n'
                      '    return client_->GetHost();\n}', self.read('CEFClientHandlersGen.cpp'))

    def test_every_named_source_is_written_even_when_empty(self):
        result = self.run_generator(MEMBERS, wrappers='6', handlers='3')
        self.assertEqual(result.returncode, 0, result.stderr)
        for i in range(1, 7):
            self.assertTrue(os.path.exists(os.path.join(self.out, 'CEFWrappersGen%d.cpp' % i)))
        for i in range(1, 4):
            self.assertTrue(os.path.exists(os.path.join(self.out, 'CEFHandlersGen%d.cpp' % i)))

    def test_unchanged_files_are_left_alone(self):
        self.assertEqual(self.run_generator(MEMBERS).returncode, 0)
        path = os.path.join(self.out, 'CEFWrappersGen.h')
        os.utime(path, (1, 1))
        self.assertEqual(self.run_generator(MEMBERS).returncode, 0)
        self.assertEqual(os.stat(path).st_mtime, 1)

    def test_refuses_bad_lists(self):
        cases = {
            'count differs': MEMBERS.replace('Browser, Ref, 2)', 'Browser, Ref, 3)'),
            'no member list': MEMBERS.replace('#define QS_CEF_MEMBERS_cef_task_t(X)', '#define OTHER(X)'),
            'not an X entry': MEMBERS.replace('    X(is_global, IsGlobal, KBool)', '    Y(is_global)'),
            'bad base': MEMBERS.replace('Browser, Ref, 2)', 'Browser, Counted, 2)'),
            'unbalanced': MEMBERS.replace('KObj<cef_browser_host_t>)', 'KObj<cef_browser_host_t)'),
            'implemented without interface': MEMBERS.replace('X(cef_task_t, Task, 48)', 'X(cef_app_t, App, 80)'),
            'defined twice': MEMBERS + '#define QS_CEF_MEMBERS_cef_task_t(X)\n',
            'client handler not implemented': MEMBERS.replace('X(cef_task_t, Task)',
                                                              'X(cef_request_context_t, RequestContext)'),
            'client handler misnamed': MEMBERS.replace('X(cef_task_t, Task)', 'X(cef_task_t, Job)'),
            'no client handlers': MEMBERS.replace('QS_CEF_CLIENT_HANDLERS', 'OTHER'),
            'client operation twice': MEMBERS.replace('X(execute, Execute, KVoid)', 'X(execute, Find, KVoid)'),
        }
        for name, text in cases.items():
            with self.subTest(name):
                result = self.run_generator(text)
                self.assertEqual(result.returncode, 1, name)
                self.assertIn('cefgen: ', result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, 'CEFInterfacesGen.h')))


if __name__ == '__main__':
    GENERATOR = sys.argv.pop(1)
    unittest.main()
