"""Benchmarks of an erased file's condition and of the taken-by map, through
the kestrova tool.

  condition  a FAT32 volume with a folder of N erased files (one cluster of
             text each): `kestrova ls --condition` of the folder against
             `kestrova ls` of it (the scan and the damage figures are in
             both; the difference is the condition of every file), and
             against plain reads of the files' first clusters (one read
             each, in the folder's order, from the page cache);
  takenby    the NTFS scan image of ntfs_bench.py (about 200,000 MFT
             records): `kestrova ls --condition` of one erased file (scan,
             live map, one condition) against `kestrova ls` of it (scan
             alone); the difference is the building of the live map. Peak
             memory of both from the kernel; the difference per live
             extent (every live file of the image holds one run).

Every time is the best of several runs with the image in the page cache.

Usage: condition_bench.py --kestrova PATH --work DIR [--runs N] [--files N]
       [--only condition|takenby]
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

CLUSTER = 4096


def run(args, env=None):
    """Wall time and peak resident set (KiB) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, err = proc.communicate()
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError('%s failed: %s' % (' '.join(args), err.decode(errors='replace')))
    return elapsed


def best(args, runs, env):
    return min(run(args, env) for _ in range(runs))


def peak_kib(args, env):
    """Peak resident set of one run, from GNU time when installed."""
    if not os.access('/usr/bin/time', os.X_OK):
        return None
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + args, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=env, check=True).stderr.decode().strip().splitlines()
    return int(out[-1])


def tool_env(work):
    env = dict(os.environ)
    env['KESTROVA_CONFIG_DIR'] = tempfile.mkdtemp(prefix='config-', dir=work)
    env['LC_ALL'] = 'C.UTF-8'
    return env


# --- condition -----------------------------------------------------------------

def build_fat(work, files):
    image = os.path.join(work, 'condition.fat32.img')
    stamp = image + '.%d.done' % files
    if os.path.exists(image) and os.path.exists(stamp):
        return image
    src = tempfile.mkdtemp(prefix='condition-src-', dir=work)
    for n in range(files):
        with open(os.path.join(src, 'NOTE%04d.TXT' % n), 'w') as f:
            f.write(('note %06d, a line of plain text.\n' % n) * 100)  # 3,500 bytes: one cluster
    with open(image, 'wb') as f:
        f.truncate(512 * 1024 * 1024)
    env = dict(os.environ, MTOOLS_SKIP_CHECK='1')
    subprocess.run(['mkfs.fat', '-F', '32', '-S', '512', '-s', '8', '-n', 'CONDITION', image], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(['mmd', '-i', image, '::/Notes'], check=True, env=env)
    names = sorted(os.listdir(src))
    for i in range(0, len(names), 500):
        subprocess.run(['mcopy', '-i', image] + [os.path.join(src, n) for n in names[i:i + 500]] + ['::/Notes/'],
                       check=True, env=env)
    subprocess.run(['mdel', '-i', image, '::/Notes/*'], check=True, env=env)
    for n in names:
        os.unlink(os.path.join(src, n))
    os.rmdir(src)
    open(stamp, 'w').close()
    return image


def first_clusters(image):
    """Byte offsets of the first clusters of the erased entries of /Notes,
    read from the boot sector and the folder's entries."""
    with open(image, 'rb') as f:
        boot = f.read(512)
        bps, spc = struct.unpack_from('<H', boot, 11)[0], boot[13]
        reserved, fats = struct.unpack_from('<H', boot, 14)[0], boot[16]
        fat_size, root = struct.unpack_from('<I', boot, 36)[0], struct.unpack_from('<I', boot, 44)[0]
        data = (reserved + fats * fat_size) * bps
        cb = bps * spc

        def offset(c):
            return data + (c - 2) * cb

        def chain(c):
            out = []
            while 2 <= c < 0x0FFFFFF8 and len(out) < 65536:
                out.append(c)
                f.seek(reserved * bps + 4 * c)
                c = struct.unpack('<I', f.read(4))[0] & 0x0FFFFFFF
            return out

        def entries(c):
            for cl in chain(c):
                f.seek(offset(cl))
                block = f.read(cb)
                for i in range(0, cb, 32):
                    yield block[i:i + 32]

        notes = [e for e in entries(root) if e[:11] == b'NOTES      '][0]
        start = struct.unpack_from('<H', notes, 20)[0] << 16 | struct.unpack_from('<H', notes, 26)[0]
        found = []
        for e in entries(start):
            if e[0] == 0xE5 and e[11] != 0x0F:
                found.append(offset(struct.unpack_from('<H', e, 20)[0] << 16 | struct.unpack_from('<H', e, 26)[0]))
        return found, cb


def read_first_clusters(image, offsets, cb, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fd = os.open(image, os.O_RDONLY)
        try:
            for o in offsets:
                os.pread(fd, cb, o)
        finally:
            os.close(fd)
        times.append(time.perf_counter() - start)
    return min(times)


def bench_condition(kestrova, work, runs, files):
    image = build_fat(work, files)
    env = tool_env(work)
    offsets, cb = first_clusters(image)
    base = [kestrova, 'ls', '--json', '--no-progress', image, 'Notes']
    run(base, env)
    listing = best(base, runs, env)
    with_condition = best(base + ['--condition'], runs, env)
    reads = read_first_clusters(image, offsets, cb, runs)
    cond = with_condition - listing
    print('Condition of %d erased files (FAT32, %d-byte clusters), best of %d:' % (len(offsets), cb, runs))
    print('| what | time |')
    print('|---|---|')
    print('| `kestrova ls --json` of the folder (scan, damage) | %.3f s |' % listing)
    print('| the same with `--condition` | %.3f s |' % with_condition)
    print('| the conditions alone (difference) | %.3f s (%.1f us a file) |' % (cond, cond * 1e6 / len(offsets)))
    print('| plain reads of the files\' first clusters | %.3f s (%.1f us a file) |'
          % (reads, reads * 1e6 / len(offsets)))
    print('| ratio conditions / reads | %.2f |' % (cond / reads if reads > 0 else float('nan')))


# --- taken-by map --------------------------------------------------------------

def bench_takenby(kestrova, work, runs):
    import ntfs_bench
    image = ntfs_bench.build_image(work, 2000, 100)
    env = tool_env(work)
    # Every second file was erased: Document 000000.txt is one.
    target = 'Folder 00000/Document 000000.txt'
    scan = [kestrova, 'ls', '--no-progress', image, target]
    taken = scan + ['--condition']
    run(scan, env)
    scan_time = best(scan, runs, env)
    taken_time = best(taken, runs, env)
    scan_peak, taken_peak = peak_kib(scan, env), peak_kib(taken, env)
    live = 2000 * 50 + 2000  # files kept and their folders' index runs
    print('Taken-by map of the NTFS scan image, best of %d:' % runs)
    print('| what | time | peak memory |')
    print('|---|---|---|')
    print('| `kestrova ls` of one erased file (scan) | %.3f s | %s KiB |' % (scan_time, scan_peak))
    print('| the same with `--condition` (scan + live map) | %.3f s | %s KiB |' % (taken_time, taken_peak))
    print('| the live map alone (difference) | %.3f s (%.2f of the scan) | %s |'
          % (taken_time - scan_time, (taken_time - scan_time) / scan_time,
             '%d KiB, about %.0f bytes a live extent (%d extents)'
             % (taken_peak - scan_peak, (taken_peak - scan_peak) * 1024.0 / live, live)
             if scan_peak and taken_peak else '-'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--files', type=int, default=10000)
    parser.add_argument('--only', choices=['condition', 'takenby'])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.only in (None, 'condition'):
        bench_condition(args.kestrova, args.work, args.runs, args.files)
    if args.only in (None, 'takenby'):
        bench_takenby(args.kestrova, args.work, args.runs)
    return 0


if __name__ == '__main__':
    sys.exit(main())
