#!/usr/bin/env python3
"""Makes the demo's sample folder: a few real archives of the common kinds, plain files and a folder.

    make_sample.py DEST

DEST is created (it must not exist yet). Everything is generated here; nothing is downloaded.
"""

import io
import os
import sys
import tarfile
import zipfile

TEXT = {
    "notes.txt": "Things to pack before the trip:\n- camera\n- charger\n",
    "todo.txt": "1. back up the photos\n2. send the report\n",
}


def tar_bytes(members, mode):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode=mode) as t:
        for name, data in members.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = 1700000000
            t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    dest = sys.argv[1]
    os.makedirs(dest)
    with zipfile.ZipFile(os.path.join(dest, "holiday_photos.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("beach/sunset.txt", "a photo of the sunset would be here\n")
        z.writestr("beach/pier.txt", "and one of the pier\n")
        z.writestr("README.txt", "Holiday photos, summer\n")
    with zipfile.ZipFile(os.path.join(dest, "年度报告与财务资料.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("报告.txt", "年度报告\n")
    src = {"project/main.c": b"int main(void) { return 0; }\n", "project/README": b"A tiny project\n"}
    for name, mode in (("project-2023.tar.gz", "w:gz"), ("logs.tar.xz", "w:xz"), ("backup.tar", "w")):
        with open(os.path.join(dest, name), "wb") as f:
            f.write(tar_bytes(src, mode))
    for name, text in TEXT.items():
        with open(os.path.join(dest, name), "w") as f:
            f.write(text)
    docs = os.path.join(dest, "documents")
    os.makedirs(docs)
    for name in ("letter.txt", "invoice.txt"):
        with open(os.path.join(docs, name), "w") as f:
            f.write(f"{name}\n")
    print(dest)


if __name__ == "__main__":
    main()
