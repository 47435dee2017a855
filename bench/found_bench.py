#!/usr/bin/env python3
"""The search by content on a quick-formatted camera card, against a plain
read of its free clusters and against photorec.

Builds (in --work, kept and reused while complete) a 2 GiB FAT32 card
(mkfs.fat, mtools) holding about 2,000 photos, clips, sounds and documents
made by the real tools (tests/fixtures/found_content.py: a few hundred
distinct files, the rest variants of them with another comment, text chunk,
free box or PDF update), formatted again with the same mkfs.fat command.
Which originals still lie whole and contiguous in free clusters is decided
from the image alone (tests/fixtures/found_cards.py). Then, with the image in
the page cache:

  - a plain sequential read of every free cluster (1 MiB reads);
  - `kestrova info` (the volume opened, nothing searched),
    `kestrova ls -R --found --json IMAGE "## Found by content"` (the search
    and its listing; the search alone is that minus info) and
    `kestrova get IMAGE "## Found by content" OUT`, each the best of --runs,
    with peak memory (GNU time);
  - photorec (testdisk) searching the free space of the same image, with its
    default checks, once;
  - the originals each recovered byte-identical, by type.

Usage: found_bench.py --kestrova PATH --work DIR [--runs N] [--sets N]
       [--files N] [--size-mib N] [--no-photorec]
"""

import argparse
import collections
import hashlib
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tests', 'fixtures'))
sys.path.insert(0, HERE)
import found_cards  # noqa: E402
import found_content  # noqa: E402
from fat_bench import Table, measure, mib, plain_reads  # noqa: E402

FOLDER = '## Found by content'
SCALE = 6
# Variants of one set's files: how many of each (camera cards hold photos).
VARIANTS = (('photo_exif_%d.jpg', 55), ('picture_%d.jpg', 15), ('picture_%d.png', 10), ('clip_%d.mp4', 10),
            ('anim_%d.gif', 5), ('updated_%d.pdf', 10))
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', TZ='UTC', LC_ALL='C.UTF-8')


def one_set(job):
    folder, seed = job
    return found_content.make_set(os.path.join(folder, 'set%03d' % seed), seed, SCALE)


def make_content(work, sets, files):
    """The files of the card: `sets` sets made by the tools, then variants
    up to `files` files. Gives [{'name', 'type', 'path', 'time'?}]."""
    folder = os.path.join(os.path.abspath(work), 'content')
    listing = os.path.join(work, 'content.%d.%d.json' % (sets, files))
    if os.path.exists(listing):
        with open(listing, encoding='utf-8') as f:
            return json.load(f)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    started = time.time()
    with multiprocessing.Pool(2) as pool:
        made = pool.map(one_set, [(folder, 100 + s) for s in range(sets)])
    items = []
    for s, group in enumerate(made):
        for it in group:
            items.append(dict(it, path=os.path.join(folder, 'set%03d' % (100 + s), it['name'])))
    per_set = sum(n for _, n in VARIANTS)
    extra = max(files - len(items), 0)
    n = 0
    for s in range(sets):
        seed = 100 + s
        for pattern, count in VARIANTS:
            for k in range(round(count * extra / (per_set * sets))):
                if n >= extra:
                    break
                base = os.path.join(folder, 'set%03d' % seed, pattern % seed)
                data = found_content.vary(base, k + 1)
                stem, ext = (pattern % seed).rsplit('.', 1)
                path = os.path.join(folder, 'set%03d' % seed, '%s_v%03d.%s' % (stem, k + 1, ext))
                with open(path, 'wb') as f:
                    f.write(data)
                item = dict(next(i for i in items if i['path'] == base), name=os.path.basename(path), path=path)
                if ext == 'pdf':
                    item['time'] = found_content.epoch(2020, 1, 1, 0, 0, 0)
                items.append(item)
                n += 1
    print('made %d files (%d by the tools) in %.0f s' % (len(items), sum(len(g) for g in made),
                                                         time.time() - started))
    with open(listing, 'w', encoding='utf-8') as f:
        json.dump(items, f)
    return items


def build_card(work, items, size_mib):
    image = os.path.join(work, 'found-card.img')
    stamp = os.path.join(work, 'found-card.%d.%d.done' % (size_mib, len(items)))
    if os.path.exists(image) and os.path.exists(stamp):
        return image
    for old in os.listdir(work):
        if old.startswith('found-card.') and old.endswith('.done'):
            os.unlink(os.path.join(work, old))
    mkfs = ['mkfs.fat', '-F', '32', '-n', 'CARD', '-i', '46A7B001']
    if os.path.exists(image):
        os.unlink(image)
    subprocess.run(mkfs + ['-C', image, str(size_mib * 1024)], check=True, env=ENV, stdout=subprocess.DEVNULL)
    order = list(items)
    random.Random(0).shuffle(order)
    subprocess.run(['mmd', '-i', image, '::DCIM'], check=True, env=ENV)
    for start in range(0, len(order), 500):
        target = '::DCIM/%03dCARD' % (100 + start // 500)
        subprocess.run(['mmd', '-i', image, target], check=True, env=ENV)
        subprocess.run(['mcopy', '-m', '-i', image] + [i['path'] for i in order[start:start + 500]] + [target],
                       check=True, env=ENV)
    subprocess.run(mkfs + [image], check=True, env=ENV, stdout=subprocess.DEVNULL)
    open(stamp, 'w').close()
    return image


def sha256(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def digests_below(folder):
    out = collections.Counter()
    for d, _, files in os.walk(folder):
        for f in files:
            out[sha256(os.path.join(d, f))] += 1
    return out


def free_runs(lay):
    runs = []
    start = None
    for i, free in enumerate(lay.free):
        if free and start is None:
            start = i
        elif not free and start is not None:
            runs.append((start, i))
            start = None
    if start is not None:
        runs.append((start, len(lay.free)))
    return [(lay.data_start + a * lay.cluster_bytes, (b - a) * lay.cluster_bytes) for a, b in runs]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--sets', type=int, default=16, help='sets of files made by the tools (20 files each)')
    parser.add_argument('--files', type=int, default=2000)
    parser.add_argument('--size-mib', type=int, default=2048)
    parser.add_argument('--no-photorec', action='store_true')
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    kestrova = os.path.abspath(args.kestrova)
    config = os.path.join(work, 'config')
    os.makedirs(config, exist_ok=True)
    env = dict(os.environ, KESTROVA_CONFIG_DIR=config, LC_ALL='C.UTF-8')
    env.pop('KESTROVA_VOLUMES', None)

    items = make_content(work, args.sets, args.files)
    image = build_card(work, items, args.size_mib)
    originals = [dict(i, size=os.path.getsize(i['path']), sha256=sha256(i['path'])) for i in items]
    lay = found_cards.place(image, originals)
    whole = [o for o in originals if o['whole']]
    regions = free_runs(lay)
    free_bytes = sum(n for _, n in regions)

    print('kestrova: %s; best of %d runs, image in the page cache' % (kestrova, args.runs))
    print('card: FAT32 of %d MiB, %d KiB clusters, %s free; %d originals (%s), %d whole and contiguous in free '
          'clusters\n' % (args.size_mib, lay.cluster_bytes // 1024, mib(free_bytes / 1024), len(originals),
                          mib(sum(o['size'] for o in originals) / 1024), len(whole)))

    plain_reads(image, [(0, os.path.getsize(image))], 1)
    plain = plain_reads(image, regions, args.runs)
    info_time, info_rss = measure([kestrova, 'info', image], args.runs, env=env)
    listing = os.path.join(work, 'found-listing.jsonl')
    ls_time, ls_rss = measure([kestrova, 'ls', '-R', '--found', '--json', image, FOLDER], args.runs,
                              stdout=listing, env=env)
    with open(listing, encoding='utf-8') as f:
        rows = [json.loads(line) for line in f if line.strip()]
    listed = sum(1 for r in rows if not r['dir'])
    broken = sum(1 for r in rows if not r['dir'] and '.broken/' in r['path'])
    out = os.path.join(work, 'found-out')

    def clear():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    get_time, get_rss = measure([kestrova, 'get', image, FOLDER, out], args.runs, before=clear, env=env)
    ours = digests_below(out)

    photorec = None
    if not args.no_photorec and shutil.which('photorec'):
        pr_out = os.path.join(work, 'photorec-out')
        for old in os.listdir(work):
            if old.startswith('photorec-out'):
                shutil.rmtree(os.path.join(work, old))
        # The default checks (paranoid), every file type, the free space of
        # the FAT32 volume that fills the image.
        started = time.perf_counter()
        subprocess.run(['photorec', '/d', pr_out, '/cmd', image, 'partition_none,freespace,search'], check=True,
                       cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        pr_time = time.perf_counter() - started
        theirs = collections.Counter()
        pr_files = 0
        for old in os.listdir(work):
            if old.startswith('photorec-out.'):
                got = digests_below(os.path.join(work, old))
                theirs.update(got)
                pr_files += sum(got.values())
        photorec = (pr_time, theirs, pr_files)

    search = max(ls_time - info_time, 0.0)
    table = Table('Search by content: time (best of %d) against a plain read of the %s of free clusters'
                  % (args.runs, mib(free_bytes / 1024)), ['what', 'time', 'vs plain read', 'peak RSS'])
    table.add('plain sequential read of the free clusters', '%.2f s' % plain, '1.00', '-')
    table.add('kestrova info (volume opened, no search)', '%.2f s' % info_time, '-', mib(info_rss))
    table.add('kestrova ls -R --found --json (%d files, %d broken)' % (listed, broken), '%.2f s' % ls_time,
              '%.2f' % (ls_time / plain), mib(ls_rss))
    table.add('  search alone (ls minus info)', '%.2f s' % search, '%.2f' % (search / plain), '-')
    table.add('kestrova get of the folder (search + copy)', '%.2f s' % get_time, '%.2f' % (get_time / plain),
              mib(get_rss))
    if photorec:
        table.add('photorec, free space, default checks (%d files)' % photorec[2], '%.2f s' % photorec[0],
                  '%.2f' % (photorec[0] / plain), '-')
        table.add('  photorec / kestrova ls', '%.1fx' % (photorec[0] / ls_time), '-', '-')
    table.show()

    by_type = collections.defaultdict(lambda: [0, 0, 0])
    for o in whole:
        row = by_type[o['type']]
        row[0] += 1
        row[1] += o['sha256'] in ours
        if photorec:
            row[2] += o['sha256'] in photorec[1]
    table = Table('Originals whole and contiguous in free clusters, recovered byte-identical',
                  ['type', 'whole', 'kestrova', 'photorec'])
    for t in sorted(by_type):
        w, k, p = by_type[t]
        table.add(t, w, k, p if photorec else '-')
    total = [sum(r[i] for r in by_type.values()) for i in range(3)]
    table.add('all', total[0], '%d (%.1f %%)' % (total[1], 100.0 * total[1] / max(total[0], 1)),
              '%d (%.1f %%)' % (total[2], 100.0 * total[2] / max(total[0], 1)) if photorec else '-')
    known = {o['sha256'] for o in originals}
    table.add('files out that are no original', '-', sum(n for d, n in ours.items() if d not in known),
              sum(n for d, n in photorec[1].items() if d not in known) if photorec else '-')
    table.show()
    print('memory: peak RSS of the search %s for %d files found (%.1f KiB per file) on a %d MiB card'
          % (mib(ls_rss), listed, (ls_rss - info_rss) / max(listed, 1), args.size_mib))
    return 0


if __name__ == '__main__':
    sys.exit(main())
