"""Helpers shared by the build-time code generators (skin kinds, browser
binding, game description scheme)."""

import os


def write_if_changed(path, text):
    """Writes text to path unless the file already holds exactly that text,
    so that the build does not recompile what did not change. The new text
    goes to a temporary name first and is renamed into place."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
