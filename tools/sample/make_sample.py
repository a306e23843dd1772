#!/usr/bin/env python3
"""Makes the demo's sample folder: a few real archives of the common kinds, plain files and a folder.

    make_sample.py DEST

DEST is created (it must not exist yet). Everything is generated here; nothing is downloaded.
"""

import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from fixtures import make_tar, make_zip  # noqa: E402

TEXT = {
    "notes.txt": "Things to pack before the trip:\n- camera\n- charger\n",
    "todo.txt": "1. back up the photos\n2. send the report\n",
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    dest = sys.argv[1]
    os.makedirs(dest)
    make_zip(os.path.join(dest, "holiday_photos.zip"), {
        "beach/sunset.txt": "a photo of the sunset would be here\n",
        "beach/pier.txt": "and one of the pier\n",
        "README.txt": "Holiday photos, summer\n",
    }, zipfile.ZIP_DEFLATED)
    make_zip(os.path.join(dest, "年度报告与财务资料.zip"), {"报告.txt": "年度报告\n"}, zipfile.ZIP_DEFLATED)
    src = {"project/main.c": b"int main(void) { return 0; }\n", "project/README": b"A tiny project\n"}
    for name, mode in (("project-2023.tar.gz", "w:gz"), ("logs.tar.xz", "w:xz"), ("backup.tar", "w")):
        make_tar(os.path.join(dest, name), src, mode)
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
