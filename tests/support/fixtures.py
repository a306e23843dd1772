"""What the end-to-end test and the demo share: the words that tell our menu items from Nemo's own, and
the small real archives they right-click."""

import io
import re
import tarfile
import zipfile

# The message identifiers that begin our labels, untranslated.
LABEL_IDS = ("open with zorvik", "Extract Here", "Extract To", "add to tar", "Other command",
             "add to tar install rar", "add to 7z")


def shown(label):
    """A menu label as a person reads it: an underscore marks the access key and is not shown, two
    stand for one."""
    return re.sub(r"_(.)", lambda m: m.group(1), label)


def access_key(label):
    """The access key of a menu label, in lower case, or None."""
    m = re.search(r"(?<!_)(?:__)*_([^_])", label)
    return m.group(1).lower() if m else None


def ours(entries, translate=lambda msgid: msgid):
    """The entries whose labels begin with one of our identifiers, as `translate` shows them."""
    # A first piece may end in the space before a name; standing alone, the label may lose it.
    starts = tuple(shown(translate(i)).rstrip() for i in LABEL_IDS)
    return [e for e in entries if e.label.startswith(starts)]


def make_zip(path, members, compression=zipfile.ZIP_STORED):
    """A zip archive at `path` holding `members` (name: bytes or text)."""
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in members.items():
            z.writestr(name, data)


def make_tar(path, members, mode="w"):
    """A tar archive at `path` (compressed as `mode` says, "w:gz" and the like) holding `members`
    (name: bytes), each a plain file of mode 0644 with one fixed time, so that the bytes never vary."""
    with tarfile.open(path, mode) as t:
        for name, data in members.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = 1700000000
            t.addfile(info, io.BytesIO(data))
