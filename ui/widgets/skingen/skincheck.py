#!/usr/bin/env python3
"""Checks that the named skins can be seen: the looks a control needs to draw.

Usage: skincheck.py KINDS NAMED

Reads the same data files as skingen.py and works out each named skin's
values as its construction does (the kind chain's defaults and changes, then
the skin's own assignments). It reports, one line per fault as
"named.def: siNAME (ID): fault", and exits with 1 when there is one:

- a button, label or HTML-label skin (or one of a kind derived from them)
  that sets a font but draws its text in a colour whose alpha is 0;
- a dialog-form skin with neither a frame image nor a frame colour;
- an advice-balloon skin without its four arrow images;
- a button skin marked "designed" that draws neither a background nor an
  icon, or that shows no hover or down state (the "given" and "empty" rows
  are the skin tables' own).

The rows in EXEMPT are left out, each with the reason the skin tables give.
Python 3 standard library only.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # no compiled Python beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skingen import read_kinds, read_named  # noqa: E402

# Skins that the tables give without a frame: name -> reason.
EXEMPT = {
    'DialogForm': 'the tables give it with no value at all; every dialog that uses it sets its own frame',
    'ComboBoxForm': 'the tables give it only ShadowMargins and FrameMode: the drop-down list inside it '
                    'draws the background',
}
TEXT_KINDS = ('TButtonSkin', 'TLabelSkin', 'THtmlLabelSkin')
FRAME_COLOURS = ('FrameBodyColor', 'ActiveFrameBodyColor', 'FrameCaptionColor', 'ActiveFrameCaptionColor',
                 'OuterBorderColor', 'ActiveBorderColor', 'InactiveBorderColor')
ARROWS = ('LeftArrowImage', 'RightArrowImage', 'TopArrowImage', 'BottomArrowImage')


def values_of(skin):
    """Field name -> value initializer after the skin's construction."""
    values = {}
    chain = list(skin.kind.chain())[::-1]
    for kind in chain:
        for f in kind.fields:
            values[f.name] = f.default
        for f, value in kind.changes:
            values[f.name] = value
    for f, value in skin.assignments:
        values[f.name] = value
    return values


def is_set(value):
    return value not in (None, '{}')


def alpha(value):
    m = re.search(r'\.Number = 0x([0-9A-F]{2})', value or '')
    return int(m.group(1), 16) if m else 0


def faults_of(skin):
    kinds = [k.name for k in skin.kind.chain()]
    v = values_of(skin)
    faults = []
    if any(k in kinds for k in TEXT_KINDS) and is_set(v.get('Font')) and alpha(v.get('TextColor')) == 0:
        faults.append('sets a font but its text colour is transparent')
    if 'TDialogFormSkin' in kinds and not is_set(v['FrameImage']) and not any(
            alpha(v[c]) for c in FRAME_COLOURS):
        faults.append('has no frame image and no frame colour')
    if 'TAdviceFormSkin' in kinds and not all(is_set(v[a]) for a in ARROWS):
        faults.append('lacks balloon arrow images')
    if 'TButtonSkin' in kinds and skin.mark == 'designed':
        if not any(is_set(v[f]) for f in ('Image', 'HoverImage', 'Icon')):
            faults.append('draws neither a background nor an icon')
        if not any(is_set(v[f]) for f in ('HoverImage', 'DownImage', 'HoverIcon', 'DownIcon')) and not any(
                alpha(v[c]) for c in ('HoverTextColor', 'DownTextColor')):
            faults.append('shows no hover or down state')
    return faults


def check(kinds_path, named_path):
    kinds, _ = read_kinds(kinds_path)
    lines = []
    for skin in read_named(named_path, kinds):
        if skin.name in EXEMPT:
            continue
        for fault in faults_of(skin):
            lines.append('named.def: si%s (%d): %s' % (skin.name, skin.id, fault))
    return lines


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    lines = check(argv[1], argv[2])
    for line in lines:
        sys.stdout.write(line + '\n')
    return 1 if lines else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
