#!/bin/sh
# Seeds for the ZIP reader's fuzz target, made fresh by the real tools: Info-ZIP zip (stored,
# deflated, encrypted, with folders, with an executable stub in front, with a comment whole and
# cut, written to a pipe, its end record counting an entry short, a symbolic link, bzip2, ZIP64, its
# standard input with and without a ZIP64 end record), bsdtar (padded with zeros, a link), Python's
# zipfile (data descriptors, a ZIP64 local header, odd names, names that land on one flat name, an
# empty archive, a package storing an archive cut just after it, two records sharing one local
# header), gzip (with and without a name, with an extra field and a comment, cut short, two members,
# an image ending with an archive, padded to a block) and the jar package of tests/data/archives.
# Each seed names its archive's file (fuzz_zip.cpp): by the archive's own name, and a gzip member
# that stores no name also by every ending gzip's naming rules know, in several letter cases, and
# by names they leave whole. Then runs the target from them (CTest test fuzz_zip).
#
#   fuzz_zip_seeds.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -eu
src=$1
build=$2
seconds=${3:-20}
for tool in zip gzip; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool not found"; exit 77; }
done
python=/usr/bin/python3
[ -x "$python" ] || python=python3

seeds="$build/zip-seeds"
raw="$build/zip-seed-archives"
work="$build/zip-seed-files"
rm -rf "$seeds" "$raw" "$work"
mkdir -p "$seeds" "$raw" "$work/tree/sub"
cd "$work"
printf 'firmware notes\n%.0s' $(seq 40) > notes.txt
printf '\001\002\003\004\377\376' > tree/sub/blob.bin
printf 'v1.2.3\n' > tree/version.txt
zip -q -0 "$raw/stored.zip" notes.txt tree/version.txt
zip -q -9 "$raw/deflated.zip" notes.txt
zip -q -P fw-s3cret "$raw/encrypted.zip" notes.txt
zip -q -r "$raw/tree.zip" tree
printf '\177ELF stub of a self-extractor\n' > stub
cat stub "$raw/deflated.zip" > "$raw/sfx.zip"
cp "$raw/sfx.zip" "$raw/sfx-adjusted.zip"
zip -q -A "$raw/sfx-adjusted.zip"
cp "$raw/deflated.zip" "$raw/commented.zip"
printf 'firmware package 1.2\n' | zip -q -z "$raw/commented.zip"
head -c -5 "$raw/commented.zip" > "$raw/comment-cut.zip"
gzip -c -N notes.txt > "$raw/named.gz"
gzip -c -n notes.txt > "$raw/anonymous.gz"
head -c -9 "$raw/named.gz" > "$raw/cut.gz"
zip -q -r - tree notes.txt | cat > "$raw/piped.zip"
ln -s notes.txt link.txt
zip -q -y "$raw/link.zip" notes.txt link.txt
zip -q -Z bzip2 "$raw/bzip2.zip" notes.txt
zip -q -fz "$raw/zip64.zip" notes.txt
cat "$raw/named.gz" "$raw/anonymous.gz" > "$raw/two-members.gz"
cp "$raw/named.gz" "$raw/padded.gz"
truncate -s %512 "$raw/padded.gz"
cat notes.txt | zip -q - - > "$raw/stdin.zip"
cat notes.txt | zip -q -fz- "$raw/stdin-no-zip64.zip" -
cat notes.txt "$raw/stored.zip" > image.bin
gzip -c -1 image.bin > "$raw/image-ending-with-a-zip.gz"
if command -v bsdtar >/dev/null 2>&1; then
    bsdtar --format zip -cf - tree notes.txt link.txt > "$raw/bsdtar-padded.zip"
fi
cp "$src/tests/data/archives/jar-package.jar" "$raw/"
"$python" - "$raw" <<'PY'
import sys, zipfile
raw = sys.argv[1]
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
    def tell(self): raise OSError('unseekable')
with open(raw + '/descriptors.zip', 'wb') as f, zipfile.ZipFile(Unseekable(f), 'w') as z:
    z.writestr('d.txt', b'descriptor ' * 30, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('s.bin', bytes(range(64)), compress_type=zipfile.ZIP_STORED)
with zipfile.ZipFile(raw + '/names.zip', 'w') as z:
    for name in ['../up.txt', '/abs.txt', 'C:/drive.txt', 'win\\path.txt', 'dir/', 'a/b/c.txt']:
        z.writestr(zipfile.ZipInfo(name), name.encode())
with zipfile.ZipFile(raw + '/flat-names.zip', 'w') as z:
    for name in ['app.bin', 'old/app.bin', 'readme.txt', 'x/old/app.bin']:
        z.writestr(zipfile.ZipInfo(name), name.encode())
with zipfile.ZipFile(raw + '/dot-names.zip', 'w') as z:
    for name in ['good.txt', '.', 'a/.']:
        z.writestr(zipfile.ZipInfo(name), name.encode())
zipfile.ZipFile(raw + '/empty.zip', 'w').close()
inner = open(raw + '/deflated.zip', 'rb').read()
with zipfile.ZipFile('outer.zip', 'w') as z:
    z.writestr('inner.zip', inner)
    z.writestr('notes.txt', b'notes\n' * 40)
outer = open('outer.zip', 'rb').read()
open(raw + '/inner-cut.zip', 'wb').write(outer[:outer.index(inner) + len(inner)])
with zipfile.ZipFile(raw + '/zip64-local.zip', 'w') as z:
    with z.open('fw/zip64.bin', 'w', force_zip64=True) as w:
        w.write(b'zip64 ' * 100)
# Both counts of the end record one short of the directory's records.
short = bytearray(open(raw + '/tree.zip', 'rb').read())
end = short.rfind(b'PK\x05\x06')
for at in (end + 8, end + 10):
    short[at] -= 1
open(raw + '/short-counted.zip', 'wb').write(short)
# Two records of one name and the same bytes, the second pointed at the first local header.
with zipfile.ZipFile('twins.zip', 'w') as z:
    for _ in range(2):
        z.writestr('app.bin', b'twin ' * 20)
twins = bytearray(open('twins.zip', 'rb').read())
second = twins.rfind(b'PK\x01\x02')
twins[second + 42:second + 46] = bytes(4)
open(raw + '/twins-overlap.zip', 'wb').write(twins)
# gzip's named member with an extra field and a comment patched in, as other writers put them.
named = open(raw + '/named.gz', 'rb').read()
name_end = named.index(b'\0', 10) + 1
extra = b'AP\x04\x00fw12'
fields = bytearray(named[:10]) + bytes([len(extra), 0]) + extra + named[10:name_end] + b'firmware 1.2\0' + named[name_end:]
fields[3] |= 0x04 | 0x10
open(raw + '/fields.gz', 'wb').write(fields)
PY
# Each seed as the target reads it: the length of the archive's file name, the name, the archive.
# Every archive under its own name; the gzip members that store no name also under each shape of
# name gzip's rules take apart (and some they leave whole), so the fuzzer starts from all of them.
"$python" - "$raw" "$seeds" <<'PY'
import os, sys
raw, seeds = sys.argv[1], sys.argv[2]
def seed(out, name, data):
    name = name.encode()
    open(os.path.join(seeds, out), 'wb').write(bytes([len(name)]) + name + data)
for file in sorted(os.listdir(raw)):
    seed(file, file, open(os.path.join(raw, file), 'rb').read())
anonymous = open(os.path.join(raw, 'anonymous.gz'), 'rb').read()
shapes = ['fw.GZ', 'fw-gz', 'fw.z', 'FW.Z', 'fw-Z', 'fw_z', 'fw._z', 'pkg.tgz', 'pkg.TAZ', 'pkg.tGz',
          'fw.bin.gz.gz', 'fw.taz.gz', '.gz', '-gz', 'fw_gz', 'fw.xgz', 'fw.bin', 'x' * 200 + '.tgz']
for i, shape in enumerate(shapes):
    seed('anonymous-named-%d' % i, shape, anonymous)
PY
cd - >/dev/null
exec sh "$src/tests/fuzz/run-fuzz.sh" "$src" "$build" "$seeds" "$seconds" fuzz_zip
