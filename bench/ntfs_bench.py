"""Benchmark of the NTFS scan through the kestrova tool.

Builds an NTFS image with the real tools (mkntfs, then ntfs-3g over FUSE)
in a scratch folder: about 200,000 MFT records, half of them erased files,
in a few thousand folders. The image is made on demand and kept while it is
complete (`scan.ntfs.img` beside a stamp naming its shape); building it takes
a few minutes, most of it ntfs-3g creating and unlinking files.

Times, in the same run and on the same image with the image in the page
cache:

  kestrova info            opens the volume without scanning it;
  kestrova ls -R --json    the whole scan and listing;
  plain reads of the MFT   its runs read in order, 1 MiB at a time;
  ntfsundelete -s          when installed (the ntfs-3g tools);
  fls -r -d -p             The Sleuth Kit, when installed.

Memory: peak resident set of `ls -R --json` minus that of `info` minus the
volume bitmap, per listed object.

The image recipe (build_image) is the place to extend it with files that a
recovery benchmark needs.

Usage: ntfs_bench.py --kestrova PATH --work DIR [--runs N] [--folders N]
       [--files-per-folder N]
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_bench import MIB, Table, measure, mib, plain_reads  # noqa: E402


def build_image(work, folders, per_folder):
    """The scan image: FOLDERS folders of PER_FOLDER small files each; every
    second file erased (ntfs-3g deletes the Windows way: the record's in-use
    flag cleared, its sequence number raised)."""
    image = os.path.join(work, 'scan.ntfs.img')
    stamp = os.path.join(work, 'scan.ntfs.%d.%d.done' % (folders, per_folder))
    if os.path.exists(image) and os.path.exists(stamp):
        return image
    for name in os.listdir(work):
        if name.startswith('scan.ntfs.'):
            os.unlink(os.path.join(work, name))
    records = folders * (per_folder + 1)
    # Room for the MFT (1 KiB a record, twice over for its growth) and the
    # small files' clusters.
    size = max(256 * MIB, records * 4096 + 128 * MIB)
    with open(image, 'wb') as f:
        f.truncate(size)
    subprocess.run(['mkntfs', '-F', '-Q', '-q', '-L', 'BENCH', '-c', '4096', image], check=True)
    mount = tempfile.mkdtemp(prefix='ntfs-bench-', dir=work)
    subprocess.run(['ntfs-3g', '-o', 'big_writes', image, mount], check=True)
    try:
        data = b'x' * 1200  # non-resident in a 1 KiB record: each file has a run
        for d in range(folders):
            folder = os.path.join(mount, 'Folder %05d' % d)
            os.mkdir(folder)
            for n in range(per_folder):
                fd = os.open(os.path.join(folder, 'Document %06d.txt' % (d * per_folder + n)),
                             os.O_CREAT | os.O_WRONLY, 0o644)
                os.write(fd, data)
                os.close(fd)
            if d % 200 == 0:
                print('  made %d of %d folders' % (d, folders), file=sys.stderr)
        for d in range(folders):
            folder = os.path.join(mount, 'Folder %05d' % d)
            for n in range(0, per_folder, 2):
                os.unlink(os.path.join(folder, 'Document %06d.txt' % (d * per_folder + n)))
    finally:
        subprocess.run(['umount', mount], check=True)
        os.rmdir(mount)
    open(stamp, 'w').close()
    return image


class Ntfs:
    """What the benchmark needs of the volume: where the MFT lies."""

    def __init__(self, image):
        with open(image, 'rb') as f:
            boot = f.read(512)
            self.bps, = struct.unpack_from('<H', boot, 0x0B)
            self.cluster = self.bps * boot[0x0D]
            total, mft = struct.unpack_from('<QQ', boot, 0x28)
            self.clusters = total // boot[0x0D]
            field = struct.unpack_from('<b', boot, 0x40)[0]
            self.record = self.cluster * field if field > 0 else 1 << -field
            f.seek(mft * self.cluster)
            record = bytearray(f.read(self.record))
        # Record 0's unnamed $DATA: its run list (the words the update
        # sequence protects are put back first).
        usa, count = struct.unpack_from('<HH', record, 4)
        for i in range(1, count):
            record[i * 512 - 2:i * 512] = record[usa + 2 * i:usa + 2 * i + 2]
        at = struct.unpack_from('<H', record, 0x14)[0]
        self.runs = []
        while True:
            kind, length = struct.unpack_from('<II', record, at)
            if kind == 0xFFFFFFFF:
                break
            if kind == 0x80 and record[at + 9] == 0:
                self.mft_bytes, = struct.unpack_from('<Q', record, at + 0x30)
                pos = at + struct.unpack_from('<H', record, at + 0x20)[0]
                lcn = 0
                while record[pos]:
                    ls, os_ = record[pos] & 15, record[pos] >> 4
                    count = int.from_bytes(record[pos + 1:pos + 1 + ls], 'little')
                    lcn += int.from_bytes(record[pos + 1 + ls:pos + 1 + ls + os_], 'little', signed=True)
                    self.runs.append((lcn * self.cluster, count * self.cluster))
                    pos += 1 + ls + os_
            at += length
        self.records = self.mft_bytes // self.record


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--folders', type=int, default=2000)
    parser.add_argument('--files-per-folder', type=int, default=100)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for name in ('mkntfs', 'ntfs-3g'):
        if not shutil.which(name):
            raise SystemExit('ntfs_bench: %s is not installed' % name)
    image = build_image(args.work, args.folders, args.files_per_folder)
    vol = Ntfs(image)
    kestrova = args.kestrova
    print('kestrova: %s; best of %d runs, image in the page cache\n' % (kestrova, args.runs))

    plain_reads(image, [(0, os.path.getsize(image))], 1)
    plain = plain_reads(image, vol.runs, args.runs)
    idle_time, idle_rss = measure([kestrova, 'info', image], args.runs)
    listing = os.path.join(args.work, 'scan.listing.jsonl')
    full_time, full_rss = measure([kestrova, 'ls', '-R', '--json', image], args.runs, stdout=listing)
    with open(listing, 'rb') as f:
        listed = sum(1 for _ in f)
    scan = max(full_time - idle_time, 0.0)

    table = Table('Scan: NTFS, %d MFT records (%s), %d folders of %d files, half of the files erased; %d lines listed'
                  % (vol.records, mib(vol.mft_bytes / 1024), args.folders, args.files_per_folder, listed),
                  ['what', 'time', 'per record', 'vs kestrova', 'peak RSS'])

    def row(what, seconds, rss):
        table.add(what, '%.3f s' % seconds, '%.2f us' % (seconds * 1e6 / vol.records),
                  '%.1fx' % (seconds / full_time), mib(rss) if rss else '-')

    row('plain reads of the MFT (%d runs)' % len(vol.runs), plain, 0)
    row('kestrova info (volume only, no scan)', idle_time, idle_rss)
    row('kestrova ls -R --json', full_time, full_rss)
    row('  scan and listing alone (minus info)', scan, 0)
    if shutil.which('ntfsundelete'):
        t, rss = measure(['ntfsundelete', '-s', '-f', image], args.runs)
        row('ntfsundelete -s', t, rss)
    if shutil.which('fls'):
        t, rss = measure(['fls', '-r', '-d', '-p', image], args.runs)
        row('fls -r -d -p', t, rss)
    table.show()
    bitmap = (vol.clusters + 7) // 8
    per_object = (full_rss - idle_rss) * 1024.0 - bitmap
    print('  memory: peak RSS %s - %s without a scan - the volume bitmap %s = %.0f bytes for %d listed objects '
          '= %.0f bytes per object\n' % (mib(full_rss), mib(idle_rss), mib(bitmap / 1024), per_object, listed,
                                         per_object / max(listed, 1)))


if __name__ == '__main__':
    main()
