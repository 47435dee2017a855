"""Benchmarks of the FAT scan and recovery through the kestrova tool.

Builds two FAT32 images with the real tools (mkfs.fat, mtools) in a scratch
folder and times, in the same run and on the same images:

  scan      a 2 GiB FAT32 volume, 100,000 files in 2,000 folders, half of
            them erased:
            `kestrova ls` (the whole volume is scanned before the root is
            listed) and `kestrova ls -R --json`, against plain sequential
            reads of the first FAT and of every folder cluster, and
            The Sleuth Kit's `fls -r -d` when it is installed;
  recovery  one erased contiguous file of 500 MiB: `kestrova get`, against
            `dd` of the same byte range of the image, and `icat -r` when
            installed.

Every timing is the best of several runs with the image in the page cache
(each contender gets the same warm start). Peak memory is the child's
maximum resident set size as the kernel reports it.

Usage: fat_bench.py --kestrova PATH --work DIR [--runs N] [--files N]
       [--folders N] [--size-mib N]
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
TIME = '/usr/bin/time' if os.access('/usr/bin/time', os.X_OK) else None


# --- images ------------------------------------------------------------------

def tool(*args, stdin=None):
    env = dict(os.environ, MTOOLS_SKIP_CHECK='1', TZ='UTC')
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL, input=stdin)


def mdel_many(image, paths):
    """Deletes many files with as few mdel runs as the argument limit allows."""
    batch, size = [], 0
    for p in paths:
        arg = '::' + p
        if batch and size + len(arg) > 100000:
            tool('mdel', '-i', image, *batch)
            batch, size = [], 0
        batch.append(arg)
        size += len(arg) + 1
    if batch:
        tool('mdel', '-i', image, *batch)


def content(name, size):
    unit = (name + ';').encode()
    return (unit * (size // len(unit) + 1))[:size]


# The scan volume: 2 GiB of FAT32 with 4 KiB clusters.
SCAN_VOLUME_MIB = 2048


def build_scan_image(work, folders, files):
    image = os.path.join(work, 'scan.img')
    stamp = os.path.join(work, 'scan.%d.%d.%d.done' % (SCAN_VOLUME_MIB, folders, files))
    if os.path.exists(image) and os.path.exists(stamp):
        return image
    tree = os.path.join(work, 'scan-tree')
    shutil.rmtree(tree, ignore_errors=True)
    per_folder = files // folders
    erased = []
    for d in range(folders):
        folder = 'Folder %04d' % d
        os.makedirs(os.path.join(tree, folder))
        for f in range(per_folder):
            n = d * per_folder + f
            name = 'Document %06d.txt' % n
            with open(os.path.join(tree, folder, name), 'wb') as out:
                out.write(content(name, 600 + (n * 37) % 3000))
            if f % 2 == 0:
                erased.append(folder + '/' + name)
    if os.path.exists(image):
        os.unlink(image)
    tool('mkfs.fat', '-F', '32', '-s', '8', '-n', 'SCANBENCH', '-i', '5ca00032', '-C', image,
         str(SCAN_VOLUME_MIB * 1024))
    entries = sorted(os.listdir(tree))
    tool('mcopy', '-s', '-i', image, *[os.path.join(tree, e) for e in entries], '::')
    mdel_many(image, erased)
    shutil.rmtree(tree)
    open(stamp, 'w').close()
    return image


def build_recovery_image(work, size_mib):
    image = os.path.join(work, 'recover.img')
    original = os.path.join(work, 'recover.original')
    stamp = os.path.join(work, 'recover.%d.done' % size_mib)
    if os.path.exists(image) and os.path.exists(stamp):
        return image, original
    if os.path.exists(image):
        os.unlink(image)
    # Random bytes, so that nothing along the way can shortcut zeros.
    with open(original, 'wb') as f:
        for _ in range(size_mib):
            f.write(os.urandom(MIB))
    small = os.path.join(work, 'small.original')
    with open(small, 'wb') as f:
        f.write(os.urandom(5 * MIB))
    tool('mkfs.fat', '-F', '32', '-s', '8', '-n', 'RECBENCH', '-i', '5ec00032', '-C', image,
         str(max(size_mib + 200, 400) * 1024))
    tool('mcopy', '-i', image, small, '::Small file.bin')
    tool('mcopy', '-i', image, original, '::Big file.bin')
    tool('mdel', '-i', image, '::Small file.bin', '::Big file.bin')
    open(stamp, 'w').close()
    return image, original


# --- reading the layout ------------------------------------------------------

class Fat32:
    def __init__(self, image):
        self.image = image
        with open(image, 'rb') as f:
            b = f.read(512)
            self.bps, self.spc, self.reserved, self.fats = struct.unpack_from('<HBHB', b, 11)
            self.total = struct.unpack_from('<H', b, 0x13)[0] or struct.unpack_from('<I', b, 0x20)[0]
            self.fat_sectors = struct.unpack_from('<I', b, 0x24)[0]
            self.root = struct.unpack_from('<I', b, 0x2C)[0]
            self.cluster = self.bps * self.spc
            self.first_data = self.reserved + self.fats * self.fat_sectors
            self.clusters = (self.total - self.first_data) // self.spc
            f.seek(self.reserved * self.bps)
            self.fat_bytes = self.fat_sectors * self.bps
            raw = f.read(self.fat_bytes)
        self.fat = struct.unpack_from('<%dI' % (len(raw) // 4), raw)

    def offset(self, cluster):
        return (self.first_data + (cluster - 2) * self.spc) * self.bps

    def chain(self, start):
        out, seen = [], set()
        c = start
        while 2 <= c < self.clusters + 2 and c not in seen:
            seen.add(c)
            out.append(c)
            c = self.fat[c] & 0x0FFFFFFF
        return out

    def entries(self, clusters):
        with open(self.image, 'rb') as f:
            for c in clusters:
                f.seek(self.offset(c))
                data = f.read(self.cluster)
                for i in range(0, len(data), 32):
                    e = data[i:i + 32]
                    if e[0] == 0:
                        return
                    yield e

    def folder_clusters(self):
        """Every cluster of every existing folder, the root included."""
        found = []
        pending = [self.root]
        seen = set()
        while pending:
            chain = self.chain(pending.pop())
            found += chain
            for e in self.entries(chain):
                if e[0] in (0xE5, 0x2E) or e[11] == 0x0F or not e[11] & 0x10:
                    continue
                start = (struct.unpack_from('<H', e, 0x14)[0] << 16) | struct.unpack_from('<H', e, 0x1A)[0]
                if start not in seen:
                    seen.add(start)
                    pending.append(start)
        return sorted(found)

    def erased_file(self, size):
        """Start cluster of the erased file of `size` bytes in the root."""
        for e in self.entries(self.chain(self.root)):
            if e[0] == 0xE5 and e[11] != 0x0F and struct.unpack_from('<I', e, 0x1C)[0] == size:
                return (struct.unpack_from('<H', e, 0x14)[0] << 16) | struct.unpack_from('<H', e, 0x1A)[0]
        raise SystemExit('no erased file of %d bytes in the root' % size)


def runs_of(clusters):
    runs = []
    for c in clusters:
        if runs and c == runs[-1][1] + 1:
            runs[-1][1] = c
        else:
            runs.append([c, c])
    return runs


# --- measuring ----------------------------------------------------------------

def measure(args, runs, stdout=subprocess.DEVNULL, before=None, env=None):
    """Best wall time of `runs` runs and the largest peak RSS (KiB)."""
    best, peak = None, 0
    for _ in range(runs):
        if before:
            before()
        out = open(stdout, 'wb') if isinstance(stdout, str) else stdout
        with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile() as rss:
            # GNU time reports the child's own peak; the rusage of a child
            # forked from this interpreter would count the interpreter's
            # pages from before the exec.
            wrapped = ([TIME, '-f', '%M', '-o', rss.name] if TIME else []) + list(args)
            start = time.perf_counter()
            process = subprocess.Popen(wrapped, stdout=out, stderr=err, env=env)
            _, status, usage = os.wait4(process.pid, 0)
            elapsed = time.perf_counter() - start
            process.returncode = os.waitstatus_to_exitcode(status)
            if isinstance(stdout, str):
                out.close()
            if process.returncode != 0:
                err.seek(0)
                raise SystemExit('%s failed (%d): %s' % (' '.join(args), process.returncode,
                                                         err.read().decode(errors='replace')))
            kib = usage.ru_maxrss
            if TIME:
                rss.seek(0)
                kib = int(rss.read().split()[-1])
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, kib)
    return best, peak


def plain_reads(image, regions, runs):
    """Best time of reading the byte regions in order with plain reads."""
    best = None
    buffer = bytearray(MIB)
    view = memoryview(buffer)
    for _ in range(runs):
        start = time.perf_counter()
        fd = os.open(image, os.O_RDONLY)
        try:
            for offset, length in regions:
                while length > 0:
                    n = os.preadv(fd, [view[:min(length, MIB)]], offset)
                    if n <= 0:
                        break
                    offset += n
                    length -= n
        finally:
            os.close(fd)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(MIB), b''):
            h.update(block)
    return h.hexdigest()


class Table:
    def __init__(self, title, columns):
        self.title, self.columns, self.rows = title, columns, []

    def add(self, *row):
        self.rows.append([str(c) for c in row])

    def show(self):
        widths = [max(len(r[i]) for r in self.rows + [self.columns]) for i in range(len(self.columns))]
        print(self.title)
        for row in [self.columns] + self.rows:
            print('  ' + '  '.join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths))))
        print()


def mib(kib):
    return '%.1f MiB' % (kib / 1024.0)


# --- the two benchmarks -------------------------------------------------------

def bench_scan(kestrova, work, runs, folders, files, env):
    image = build_scan_image(work, folders, files)
    fat = Fat32(image)
    dirs = fat.folder_clusters()
    regions = [(fat.reserved * fat.bps, fat.fat_bytes)]
    regions += [(fat.offset(a), (b - a + 1) * fat.cluster) for a, b in runs_of(dirs)]
    read_bytes = sum(length for _, length in regions)

    # Warm the cache for everyone alike.
    plain_reads(image, [(0, os.path.getsize(image))], 1)
    plain = plain_reads(image, regions, runs)
    idle_time, idle_rss = measure([kestrova, 'info', image], runs, env=env)
    scan_time, scan_rss = measure([kestrova, 'ls', image], runs, env=env)
    listing = os.path.join(work, 'scan-listing.jsonl')
    full_time, full_rss = measure([kestrova, 'ls', '-R', '--json', image], runs, stdout=listing, env=env)
    with open(listing, 'rb') as f:
        listed = sum(1 for _ in f)
    objects = files + folders

    table = Table('Scan: FAT32 of %.0f GiB, %d files in %d folders, %d erased; first FAT %s, %d folder clusters '
                  'in %d runs (%s read plainly)' % (os.path.getsize(image) / 1024.0 ** 3, files, folders, files // 2,
                                                    mib(fat.fat_bytes / 1024), len(dirs),
                                         len(runs_of(dirs)), mib(read_bytes / 1024)),
                  ['what', 'time', 'vs plain reads', 'peak RSS'])
    table.add('plain reads of the FAT and folder clusters', '%.3f s' % plain, '1.00', '-')
    table.add('kestrova info (volume only, no scan)', '%.3f s' % idle_time, '-', mib(idle_rss))
    table.add('kestrova ls (scan, root listed)', '%.3f s' % scan_time, '%.2f' % (scan_time / plain), mib(scan_rss))
    scan_only = max(scan_time - idle_time, 0.0)
    table.add('  scan alone (ls minus info)', '%.3f s' % scan_only, '%.2f' % (scan_only / plain), '-')
    table.add('kestrova ls -R --json (%d lines)' % listed, '%.3f s' % full_time, '%.2f' % (full_time / plain),
              mib(full_rss))
    if shutil.which('fls'):
        fls_out = os.path.join(work, 'scan-fls.txt')
        fls_time, fls_rss = measure(['fls', '-r', '-d', '-p', image], runs, stdout=fls_out)
        with open(fls_out, 'rb') as f:
            fls_lines = sum(1 for _ in f)
        table.add('fls -r -d -p (%d lines)' % fls_lines, '%.3f s' % fls_time, '%.2f' % (fls_time / plain),
                  mib(fls_rss))
        table.add('kestrova ls vs fls -r -d -p', '%.2f' % (scan_time / fls_time), '', '')
        table.add('fls -r -d -p / kestrova ls -R --json (times faster)', '%.1fx' % (fls_time / full_time), '', '')
    table.show()
    per_object = (scan_rss - idle_rss) * 1024.0 - fat.fat_bytes
    print('  memory of the scan: peak RSS %s - %s without a scan - the FAT copy %s = %.0f bytes for %d objects '
          '= %.0f bytes per object\n' % (mib(scan_rss), mib(idle_rss), mib(fat.fat_bytes / 1024), per_object,
                                         objects, per_object / objects))


def bench_recovery(kestrova, work, runs, size_mib, env):
    image, original = build_recovery_image(work, size_mib)
    fat = Fat32(image)
    size = os.path.getsize(original)
    start = fat.erased_file(size)
    offset = fat.offset(start)
    out = os.path.join(work, 'recovered.bin')

    def clean():
        if os.path.exists(out):
            os.unlink(out)

    plain_reads(image, [(0, os.path.getsize(image))], 1)
    dd_time, dd_rss = measure(['dd', 'if=' + image, 'of=' + out, 'bs=1M', 'iflag=skip_bytes,count_bytes',
                               'skip=%d' % offset, 'count=%d' % size], runs, before=clean)
    dd_ok = sha256_of(out) == sha256_of(original)
    get_time, get_rss = measure([kestrova, 'get', '--', image, 'Big file.bin', out], runs, before=clean, env=env)
    get_ok = sha256_of(out) == sha256_of(original)
    small_out = os.path.join(work, 'recovered-small.bin')
    if os.path.exists(small_out):
        os.unlink(small_out)
    _, small_rss = measure([kestrova, 'get', '--force', '--', image, 'Small file.bin', small_out], 1, env=env)

    mbs = lambda t: '%.0f MB/s' % (size / t / 1e6)
    table = Table('Recovery: one erased contiguous file of %d MiB on FAT32 (cluster %d bytes)' % (size_mib, fat.cluster),
                  ['what', 'time', 'throughput', 'vs dd', 'peak RSS', 'bytes'])
    table.add('dd of the image region', '%.3f s' % dd_time, mbs(dd_time), '100%', mib(dd_rss),
              'identical' if dd_ok else 'DIFFER')
    table.add('kestrova get', '%.3f s' % get_time, mbs(get_time), '%.0f%%' % (100 * dd_time / get_time), mib(get_rss),
              'identical' if get_ok else 'DIFFER')
    if shutil.which('icat') and shutil.which('fls'):
        listing = subprocess.run(['fls', '-d', image], capture_output=True, text=True, check=True).stdout
        inode = None
        for line in listing.splitlines():
            if line.rstrip().endswith('Big file.bin'):
                inode = line.split(':')[0].split()[-1]
        if inode:
            icat_time, icat_rss = measure(['icat', '-r', image, inode], runs, stdout=out, before=clean)
            icat_ok = sha256_of(out) == sha256_of(original)
            table.add('icat -r', '%.3f s' % icat_time, mbs(icat_time), '%.0f%%' % (100 * dd_time / icat_time),
                      mib(icat_rss), 'identical' if icat_ok else 'DIFFER')
            table.add('kestrova get vs icat -r', '%.2f' % (get_time / icat_time), '', '', '', '')
    table.show()
    print('  memory of a recovery: peak RSS %s for %d MiB, %s for 5 MiB\n' % (mib(get_rss), size_mib, mib(small_rss)))
    clean()
    if os.path.exists(small_out):
        os.unlink(small_out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--files', type=int, default=100000)
    parser.add_argument('--folders', type=int, default=2000)
    parser.add_argument('--size-mib', type=int, default=500)
    parser.add_argument('--only', choices=['scan', 'recovery'])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    kestrova = os.path.abspath(args.kestrova)
    # The stored options of the user stay out of the measurement.
    config = os.path.join(args.work, 'config')
    os.makedirs(config, exist_ok=True)
    env = dict(os.environ, KESTROVA_CONFIG_DIR=config)
    env.pop('KESTROVA_VOLUMES', None)
    print('kestrova: %s; best of %d runs, image in the page cache\n' % (kestrova, args.runs))
    if args.only in (None, 'scan'):
        bench_scan(kestrova, args.work, args.runs, args.folders, args.files, env)
    if args.only in (None, 'recovery'):
        bench_recovery(kestrova, args.work, args.runs, args.size_mib, env)
    return 0


if __name__ == '__main__':
    sys.exit(main())
