"""End-to-end tests of the kestrova tool: the built binary over real FAT
volumes, made here with mkfs.fat and mtools or taken from the committed
fixture images.

Usage: kestrova_e2e.py --binary PATH --source REPO --work DIR [unittest args]
"""

import calendar
import hashlib
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import volumes  # noqa: E402

BINARY = None
SOURCE = None
WORK = None

# Seconds any one run of the tool may take before the test calls it hung.
RUN_TIMEOUT = 300

# Folder times of the images made here: mmd stamps SOURCE_DATE_EPOCH.
FOLDER_EPOCH = 1600000000
FOLDER_TIME = '2020-09-13T12:26:40'


def sha256(data):
    return hashlib.sha256(data).hexdigest()


read = volumes.read


def scratch(name):
    return volumes.scratch(WORK, name)


class Tool(volumes.Tool):
    """Runs the binary with an empty settings folder of its own."""

    def __init__(self, config_dir):
        super().__init__(BINARY, config_dir, RUN_TIMEOUT)


class ToolTestCase(volumes.ScratchCase):
    """A case with a scratch folder and a tool of its own."""

    new_folder = staticmethod(scratch)
    new_tool = Tool


# --- a volume made here ------------------------------------------------------

CLUSTER = 2048
T = {
    'keep': '2020-01-02T03:04:06',
    'annual': '2021-03-04T05:06:08',
    'deep': '2021-04-05T06:07:10',
    'zero': '2021-05-06T07:08:12',
    'report': '2021-06-07T08:09:14',
    'inside': '2021-07-08T09:10:16',
    'hidden': '2021-08-09T10:11:18',
    'victim': '2021-09-10T11:12:20',
    'intruder': '2021-10-11T12:13:22',
}

# What the listing shows with both display options on: path -> (dir, erased,
# size, attributes, write time or None, what the bytes were).
ORIGINALS = {
    'Docs/Annual report.txt': volumes.pattern('annual', 5000),
    'Docs/Sub/Deep file.bin': volumes.pattern('deep', 20000),
    'Zero length.txt': b'',
    '-EPORT.TXT': volumes.pattern('report', 3000),
    'Gone/Inside.txt': volumes.pattern('inside', 700),
    'Hidden note.txt': volumes.pattern('hidden', 100),
    'Victim file.bin': volumes.pattern('victim', 3 * CLUSTER),
}
EXPECTED = {
    '-EPORT.TXT': (False, True, 3000, 0x20, T['report']),
    'Docs': (True, False, 0, 0x10, None),
    'Docs/Annual report.txt': (False, True, 5000, 0x20, T['annual']),
    'Docs/Sub': (True, False, 0, 0x10, None),
    'Docs/Sub/Deep file.bin': (False, True, 20000, 0x20, T['deep']),
    'Empty': (True, False, 0, 0x10, None),
    'ErasedEmpty': (True, True, 0, 0x10, FOLDER_TIME),
    'Gone': (True, True, 0, 0x10, FOLDER_TIME),
    'Gone/Inside.txt': (False, True, 700, 0x20, T['inside']),
    'Hidden note.txt': (False, True, 100, 0x22, T['hidden']),
    'Victim file.bin': (False, True, 3 * CLUSTER, 0x20, T['victim']),
    'Zero length.txt': (False, True, 0, 0x20, T['zero']),
}
# Folders that hold no erased file, existing and erased.
EXISTING_EMPTY = {'Empty'}
ERASED_EMPTY = {'ErasedEmpty'}
# The first cluster of Victim file.bin now holds Docs/Sub/Intruder.bin.
DAMAGED = {'Victim file.bin'}


def make_mixed_volume(image):
    """FAT16 with erased files in the root and two folders deep, an erased
    folder tree, an erased empty folder, an existing empty one, an 8.3-only
    name, a hidden file, an empty file and a file whose first cluster was
    taken by a later one."""
    os.environ['SOURCE_DATE_EPOCH'] = str(FOLDER_EPOCH)
    volumes.mkfs(image, 16, 20480, 'MIXED', '1234abcd', 4)
    for folder in ('Docs', 'Docs/Sub', 'Empty', 'Gone', 'ErasedEmpty'):
        volumes.mkdir(image, folder)
    volumes.put(image, 'keep.txt', b'keep me\n', T['keep'])
    volumes.put(image, 'Docs/Annual report.txt', ORIGINALS['Docs/Annual report.txt'], T['annual'])
    volumes.put(image, 'Docs/Sub/Deep file.bin', ORIGINALS['Docs/Sub/Deep file.bin'], T['deep'])
    volumes.put(image, 'Zero length.txt', b'', T['zero'])
    volumes.put(image, 'REPORT.TXT', ORIGINALS['-EPORT.TXT'], T['report'])
    volumes.put(image, 'Gone/Inside.txt', ORIGINALS['Gone/Inside.txt'], T['inside'])
    volumes.put(image, 'Hidden note.txt', ORIGINALS['Hidden note.txt'], T['hidden'])
    volumes.attrib(image, ['+h'], 'Hidden note.txt')
    volumes.put(image, 'Victim file.bin', ORIGINALS['Victim file.bin'], T['victim'])
    volumes.delete(image, 'Victim file.bin')
    # First fit: the lowest free cluster is the victim's first.
    volumes.put(image, 'Docs/Sub/Intruder.bin', volumes.pattern('intruder', 100), T['intruder'])
    volumes.delete(image, 'Docs/Annual report.txt', 'Docs/Sub/Deep file.bin', 'Zero length.txt', 'REPORT.TXT',
                   'Hidden note.txt')
    volumes.delete_tree(image, 'Gone')
    volumes.delete_tree(image, 'ErasedEmpty')
    os.chmod(image, 0o444)


class MixedVolume(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = os.path.join(cls.dir, 'mixed.img')
        make_mixed_volume(cls.image)
        cls.image_sha = sha256(read(cls.image))

    def tearDown(self):
        # Nothing the tool does changes the volume or stores settings.
        self.assertEqual(sha256(read(self.image)), self.image_sha)
        self.assertEqual(os.listdir(self.tool.config_dir), [])


class Listing(MixedVolume):
    def expected_rows(self, hidden=()):
        rows = []
        for path, (is_dir, erased, size, attributes, modified) in EXPECTED.items():
            if path in hidden:
                continue
            rows.append((path, path.rsplit('/', 1)[-1], is_dir, erased, size, attributes, modified))
        return sorted(rows)

    @staticmethod
    def rows_of(objects):
        return sorted((o['path'], o['name'], o['dir'], o['erased'], o['size'], o['attributes'], o['modified'])
                      for o in objects)

    def test_json_listing_of_the_whole_volume(self):
        objects = self.tool.json_lines('ls', '--json', '-R', self.image)
        self.assertEqual(self.rows_of(objects), self.expected_rows())
        for o in objects:
            self.assertEqual(list(o), ['path', 'name', 'dir', 'erased', 'size', 'attributes', 'created',
                                       'modified', 'accessed', 'damage'])
            if o['dir']:
                self.assertEqual(o['created'], FOLDER_TIME, o)
                self.assertEqual(o['accessed'], FOLDER_TIME[:10] + 'T00:00:00', o)
            else:
                # mcopy -m stamps all three from the source's time; the
                # access field holds a date only.
                self.assertEqual(o['created'], o['modified'], o)
                self.assertEqual(o['accessed'], o['modified'][:10] + 'T00:00:00', o)

    def test_recursive_listing_is_depth_first_and_sorted_by_name(self):
        paths = [o['path'] for o in self.tool.json_lines('ls', '--json', '-R', self.image)]
        self.assertEqual(paths, ['-EPORT.TXT', 'Docs', 'Docs/Annual report.txt', 'Docs/Sub',
                                 'Docs/Sub/Deep file.bin', 'Empty', 'ErasedEmpty', 'Gone', 'Gone/Inside.txt',
                                 'Hidden note.txt', 'Victim file.bin', 'Zero length.txt'])

    def test_listing_one_folder(self):
        root = ['-EPORT.TXT', 'Docs', 'Empty', 'ErasedEmpty', 'Gone', 'Hidden note.txt', 'Victim file.bin',
                'Zero length.txt']
        cases = [
            ([self.image], root),
            ([self.image, '/'], root),
            ([self.image, 'Docs'], ['Docs/Annual report.txt', 'Docs/Sub']),
            ([self.image, 'docs/SUB'], ['Docs/Sub/Deep file.bin']),
            ([self.image, 'Docs\\Sub'], ['Docs/Sub/Deep file.bin']),
            ([self.image, '/Docs/./Sub/'], ['Docs/Sub/Deep file.bin']),
            ([self.image, 'Gone'], ['Gone/Inside.txt']),
            ([self.image, 'Empty'], []),
            ([self.image, 'Docs/Annual report.txt'], ['Docs/Annual report.txt']),
            (['--', self.image, '-EPORT.TXT'], ['-EPORT.TXT']),
        ]
        for args, expected in cases:
            with self.subTest(args=args[1:]):
                paths = [o['path'] for o in self.tool.json_lines('ls', '--json', *args)]
                self.assertEqual(paths, expected)

    def test_display_options(self):
        cases = [
            ([], set()),
            (['--hide-existing-empty'], EXISTING_EMPTY),
            (['--hide-erased-empty'], ERASED_EMPTY),
            (['--hide-existing-empty', '--hide-erased-empty'], EXISTING_EMPTY | ERASED_EMPTY),
            (['--hide-existing-empty', '--show-existing-empty'], set()),
        ]
        for options, hidden in cases:
            with self.subTest(options=options):
                objects = self.tool.json_lines('ls', '--json', '-R', *options, self.image)
                self.assertEqual(self.rows_of(objects), self.expected_rows(hidden))

    def test_recovery_options_leave_the_listing_alone(self):
        base = self.tool.json_lines('ls', '--json', '-R', self.image)
        for options in (['--standard'], ['--smart'], ['--no-file-match'], ['--no-folder-match'],
                        ['--standard', '--no-file-match', '--file-match', '--folder-match']):
            with self.subTest(options=options):
                self.assertEqual(self.tool.json_lines('ls', '--json', '-R', *options, self.image), base)

    def test_folder_matching_decides_whether_an_overwritten_erased_folder_is_read(self):
        # An erased folder whose first cluster (still free) lost its "." and
        # ".." entries to other data; the entries of its files after them
        # survive.
        image = os.path.join(self.dir, 'overwritten-folder.img')
        volumes.mkfs(image, 16, 20480, 'OVERWRIT', '2468ace0', 4)
        volumes.mkdir(image, 'Lost')
        volumes.put(image, 'Lost/Old note.txt', volumes.pattern('old', 300), T['inside'])
        volumes.delete_tree(image, 'Lost')
        geometry = volumes.Geometry(image)
        with open(image, 'r+b') as f:
            f.seek(geometry.root_offset())
            root = f.read(geometry.cluster_bytes)
            starts = [struct.unpack_from('<H', root, i + 0x1A)[0] for i in range(0, len(root), 32)
                      if root[i] == 0xE5 and root[i + 1:i + 11] == b'OST       ' and root[i + 11] & 0x10]
            self.assertEqual(len(starts), 1)
            f.seek(geometry.cluster_offset(starts[0]))
            f.write(b'\xff' * 64)
        self.addCleanup(os.remove, image)
        for options, paths in (([], ['Lost']), (['--folder-match'], ['Lost']),
                               (['--no-folder-match'], ['Lost', 'Lost/Old note.txt'])):
            with self.subTest(options=options):
                objects = self.tool.json_lines('ls', '--json', '-R', *options, image)
                self.assertEqual(sorted(o['path'] for o in objects), paths)

    def test_table(self):
        result = self.tool.run('ls', '-R', self.image)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stderr, b'')
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), ['STATUS', 'ATTR', 'SIZE', 'DAMAGE', 'MODIFIED', 'CREATED', 'ACCESSED',
                                            'NAME'])
        shown = {}
        for line in lines[1:]:
            fields = line.split()
            name = line[line.index(fields[0]):].split('  ')[-1]
            shown[name] = fields
        expected_names = {p + ('/' if EXPECTED[p][0] else '') for p in EXPECTED} | {volumes.FOUND_FOLDER + '/'}
        self.assertEqual(set(shown), expected_names)
        self.assertEqual(shown['Hidden note.txt'][:4], ['erased', '-H--A', '100', '0%'])
        self.assertEqual(shown['Victim file.bin'][3], '33%')
        self.assertEqual(shown['Zero length.txt'][3], '-')  # no damage figure for size 0
        self.assertEqual(shown['Docs/'][:4], ['exists', '---D-', '-', '-'])
        self.assertEqual(shown['Docs/'][4], '-')  # an existing folder has no write time
        self.assertEqual(shown['Gone/'][:2], ['erased', '---D-'])
        self.assertEqual(shown['Docs/Annual report.txt'][4:6], ['2021-03-04', '05:06:08'])

    def test_table_of_a_folder_shows_names_below_it(self):
        result = self.tool.run('ls', '-R', self.image, 'Docs')
        self.assertEqual(result.returncode, 0, result)
        names = [line.split('  ')[-1] for line in result.stdout.decode().splitlines()[1:]]
        self.assertEqual(names, ['Annual report.txt', 'Sub/', 'Sub/Deep file.bin'])

    def test_stored_settings_apply_and_are_never_written(self):
        config = tempfile.mkdtemp(prefix='config-', dir=self.dir)
        self.addCleanup(shutil.rmtree, config, True)
        stored = ('# stored by the options sheet\n'
                  'ShowExistingEmptyFolders = binary:00\n'
                  'ShowErasedEmptyFolders = binary:00\n').encode()
        settings = os.path.join(config, 'settings.conf')
        with open(settings, 'wb') as f:
            f.write(stored)
        os.utime(settings, (1000000000, 1000000000))
        tool = Tool(config)
        cases = [
            ([], EXISTING_EMPTY | ERASED_EMPTY),
            (['--show-existing-empty'], ERASED_EMPTY),
            (['--show-existing-empty', '--show-erased-empty'], set()),
        ]
        for options, hidden in cases:
            with self.subTest(options=options):
                objects = tool.json_lines('ls', '--json', '-R', *options, self.image)
                self.assertEqual(self.rows_of(objects), self.expected_rows(hidden))
        out = self.out_dir()
        self.assertEqual(tool.run('get', '--standard', '--no-file-match', self.image, '/', out).returncode, 0)
        self.assertEqual(read(settings), stored)
        self.assertEqual(os.stat(settings).st_mtime, 1000000000)
        self.assertEqual(sorted(os.listdir(config)), ['settings.conf'])


class Recovery(MixedVolume):
    def test_every_erased_file_comes_back(self):
        out = self.out_dir()
        for path, original in sorted(ORIGINALS.items()):
            for method in ('--smart', '--standard'):
                with self.subTest(path=path, method=method):
                    target = os.path.join(out, method[2:] + '-' + path.replace('/', '_'))
                    result = self.tool.run('get', method, '--', self.image, path, target)
                    self.assertEqual(result.returncode, 0, result)
                    self.assertEqual(result.stderr, b'')
                    got = read(target)
                    self.assertEqual(len(got), len(original))
                    if path in DAMAGED:
                        # Its first cluster now holds the later file's bytes.
                        self.assertEqual(got[CLUSTER:], original[CLUSTER:])
                        self.assertNotEqual(got[:CLUSTER], original[:CLUSTER])
                    else:
                        self.assertEqual(got, original)
                    modified = EXPECTED[path][4]
                    self.assertEqual(int(os.stat(target).st_mtime), volumes.iso_to_epoch(modified))

    def test_file_into_a_folder(self):
        out = self.out_dir()
        cases = [
            (out, os.path.join(out, 'Annual report.txt')),
            (os.path.join(out, 'new', 'deeper') + '/', os.path.join(out, 'new', 'deeper', 'Annual report.txt')),
            (os.path.join(out, 'fresh', 'named.txt'), os.path.join(out, 'fresh', 'named.txt')),
        ]
        for dest, expected in cases:
            with self.subTest(dest=dest):
                result = self.tool.run('get', self.image, 'docs/annual REPORT.txt', dest)
                self.assertEqual(result.returncode, 0, result)
                self.assertEqual(read(expected), ORIGINALS['Docs/Annual report.txt'])

    def test_relative_destination(self):
        out = self.out_dir()
        result = self.tool.run('get', self.image, 'Gone/Inside.txt', 'inside.txt', cwd=out)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(os.path.join(out, 'inside.txt')), ORIGINALS['Gone/Inside.txt'])

    def tree_of(self, root):
        found = {}
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            for d in dirs:
                found[os.path.normpath(os.path.join(rel, d))] = None
            for f in files:
                found[os.path.normpath(os.path.join(rel, f))] = read(os.path.join(folder, f))
        return found

    def test_folder_recreates_the_tree(self):
        out = self.out_dir()
        result = self.tool.run('get', self.image, 'Docs', out)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stdout, b'')
        self.assertEqual(self.tree_of(out), {
            'Docs': None,
            'Docs/Annual report.txt': ORIGINALS['Docs/Annual report.txt'],
            'Docs/Sub': None,
            'Docs/Sub/Deep file.bin': ORIGINALS['Docs/Sub/Deep file.bin'],
        })

    def test_erased_folder_tree(self):
        out = self.out_dir()
        result = self.tool.run('get', self.image, 'gone', out)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(self.tree_of(out), {'Gone': None, 'Gone/Inside.txt': ORIGINALS['Gone/Inside.txt']})

    def test_whole_volume(self):
        cases = [
            ([], set()),
            (['--hide-existing-empty', '--hide-erased-empty'], EXISTING_EMPTY | ERASED_EMPTY),
        ]
        for options, hidden in cases:
            with self.subTest(options=options):
                out = self.out_dir()
                dest = os.path.join(out, 'recovered')
                result = self.tool.run('get', '-v', *options, self.image, '/', dest)
                self.assertEqual(result.returncode, 0, result)
                tree = self.tree_of(dest)
                self.assertEqual(set(tree), set(EXPECTED) - hidden)
                for path, content in tree.items():
                    if content is not None and path not in DAMAGED:
                        self.assertEqual(content, ORIGINALS[path], path)
                lines = result.stdout.decode().splitlines()
                self.assertEqual(lines[-1], 'recovered 7 file(s), %d bytes' % sum(map(len, ORIGINALS.values())))
                self.assertIn('Docs/Annual report.txt -> %s/Docs/Annual report.txt' % dest, lines)

    def test_existing_files_are_kept_without_force(self):
        out = self.out_dir()
        target = os.path.join(out, 'x.bin')
        with open(target, 'wb') as f:
            f.write(b'mine')
        result = self.tool.run('get', self.image, 'Gone/Inside.txt', target)
        self.assertOneErrorLine(result, r'x\.bin: exists \(--force overwrites it\)$')
        self.assertEqual(read(target), b'mine')
        result = self.tool.run('get', '--force', self.image, 'Gone/Inside.txt', target)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(target), ORIGINALS['Gone/Inside.txt'])

        # A folder: every existing file is one failure line; the rest is
        # recovered.
        self.assertEqual(self.tool.run('get', self.image, 'Docs', out).returncode, 0)
        os.unlink(os.path.join(out, 'Docs', 'Sub', 'Deep file.bin'))
        with open(os.path.join(out, 'Docs', 'Annual report.txt'), 'wb') as f:
            f.write(b'edited')
        result = self.tool.run('get', self.image, 'Docs', out)
        self.assertOneErrorLine(result, r'Annual report\.txt: exists')
        self.assertEqual(read(os.path.join(out, 'Docs', 'Annual report.txt')), b'edited')
        self.assertEqual(read(os.path.join(out, 'Docs', 'Sub', 'Deep file.bin')), ORIGINALS['Docs/Sub/Deep file.bin'])
        self.assertEqual(self.tool.run('get', '--force', self.image, 'Docs', out).returncode, 0)
        self.assertEqual(read(os.path.join(out, 'Docs', 'Annual report.txt')), ORIGINALS['Docs/Annual report.txt'])

    def test_empty_file_is_recreated_empty(self):
        out = self.out_dir()
        target = os.path.join(out, 'zero.txt')
        result = self.tool.run('get', self.image, 'Zero length.txt', target)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(target), b'')
        self.assertEqual(int(os.stat(target).st_mtime), volumes.iso_to_epoch(T['zero']))

    def test_symbolic_links_in_the_tree_are_not_followed(self):
        out = self.out_dir()
        outside = os.path.join(out, 'outside.txt')
        with open(outside, 'wb') as f:
            f.write(b'keep')
        os.makedirs(os.path.join(out, 'Gone'))
        os.symlink(outside, os.path.join(out, 'Gone', 'Inside.txt'))
        result = self.tool.run('get', '--force', self.image, 'Gone', out)
        self.assertOneErrorLine(result, r'Inside\.txt: is a symbolic link; not followed$')
        self.assertEqual(read(outside), b'keep')


# --- names longer than Linux takes --------------------------------------------

# Names of 255 UTF-16 units, the most a FAT long name holds: 510 bytes in
# UTF-8 for Cyrillic, 765 for CJK, where a Linux name holds 255. What each is
# written as: cut at a character to fit, the extension kept.
LONG_FOLDER = '\u0416' * 255            # an existing folder
LONG_GONE = '\u042e' * 255              # an erased one
LONG_FILES = {
    LONG_FOLDER + '/' + '\u0414' * 251 + '.txt': volumes.pattern('cyrillic', 3000),
    LONG_FOLDER + '/' + '\u6f22' * 251 + '.txt': volumes.pattern('cjk', 5000),
    LONG_GONE + '/' + '\u6f22' * 255: volumes.pattern('gone', 700),
    # Two names that are the same once cut: the second gets " (1)".
    '\u0414' * 251 + '.txt': volumes.pattern('first', 1000),
    '\u0414' * 250 + '\u042b.txt': volumes.pattern('second', 1200),
}
SHORT_FOLDERS = {LONG_FOLDER: '\u0416' * 127, LONG_GONE: '\u042e' * 127}
SHORT_ROOT = {'\u0414' * 125 + '.txt', '\u0414' * 123 + ' (1).txt'}


def _lfn_checksum(short11):
    total = 0
    for b in short11:
        total = (((total & 1) << 7) + (total >> 1) + b) & 0xFF
    return total


def _dir_entries(name, short11, attributes, cluster, size, erased):
    """The long-name entries and the 8.3 entry of one item, as Windows
    leaves them when it deletes it: the first byte of each set to 0xE5."""
    units = [name.encode('utf-16-le')[i:i + 2] for i in range(0, len(name) * 2, 2)]
    assert len(units) == len(name) <= 255
    chunks = [units[i:i + 13] for i in range(0, len(units), 13)]
    if len(chunks[-1]) < 13:
        chunks[-1] = chunks[-1] + [b'\0\0'] + [b'\xff\xff'] * (12 - len(chunks[-1]))
    checksum = _lfn_checksum(short11)
    slots = []
    for seq, chunk in enumerate(chunks, 1):
        e = bytearray(32)
        e[0] = seq | (0x40 if seq == len(chunks) else 0)
        e[1:11] = b''.join(chunk[0:5])
        e[11] = 0x0F
        e[13] = checksum
        e[14:26] = b''.join(chunk[5:11])
        e[28:32] = b''.join(chunk[11:13])
        slots.append(e)
    slots.reverse()
    date = ((2022 - 1980) << 9) | (2 << 5) | 3
    clock = (4 << 11) | (5 << 5) | 3
    short = bytearray(32)
    short[0:11] = short11
    short[11] = attributes
    struct.pack_into('<HHHHHHHI', short, 0x0E, clock, date, date, 0, clock, date, cluster, size)
    slots.append(short)
    if erased:
        for e in slots:
            e[0] = 0xE5
    return b''.join(slots)


def make_long_names_volume(image):
    """FAT16 whose erased files and folders have names of 255 UTF-16 units.
    mtools cuts such names (at about 260 bytes of UTF-8, through a
    character), so the folder entries are written here: long-name entries,
    then the 8.3 entry, erased as Windows erases them."""
    volumes.mkfs(image, 16, 20480, 'LONG', '4c4f4e47', 4)
    with open(image, 'r+b') as f:
        boot = f.read(512)
        sector, per_cluster, reserved = struct.unpack_from('<HBH', boot, 0x0B)
        fats, root_entries = struct.unpack_from('<BH', boot, 0x10)
        fat_sectors = struct.unpack_from('<H', boot, 0x16)[0]
        root = (reserved + fats * fat_sectors) * sector
        data = root + root_entries * 32
        cluster_bytes = per_cluster * sector

        def at(cluster):
            return data + (cluster - 2) * cluster_bytes

        def dot_entries(cluster):
            return (_dir_entries_short(b'.          ', cluster) + _dir_entries_short(b'..         ', 0))

        # Where each file's bytes go (its clusters are free again in the FAT).
        files = {}
        next_cluster = 10
        for path, content in LONG_FILES.items():
            files[path] = next_cluster
            f.seek(at(next_cluster))
            f.write(content)
            next_cluster += (len(content) + cluster_bytes - 1) // cluster_bytes
        folders = {LONG_FOLDER: (3, False), LONG_GONE: (4, True)}
        listing = {'': b''}
        for folder, (cluster, erased) in folders.items():
            listing[folder] = dot_entries(cluster)
            alias = ('______~%d   ' % cluster).encode()
            listing[''] += _dir_entries(folder, alias, 0x10, cluster, 0, erased)
        for n, (path, content) in enumerate(LONG_FILES.items()):
            folder, _, name = path.rpartition('/')
            alias = ('______~%d' % (n + 1)).encode() + (b'TXT' if name.endswith('.txt') else b'   ')
            listing[folder] += _dir_entries(name, alias, 0x20, files[path], len(content), True)
        for folder, entries in listing.items():
            f.seek(root if folder == '' else at(folders[folder][0]))
            f.write(entries)
        # The existing folder's cluster is in use in both FAT copies.
        for copy in range(fats):
            f.seek((reserved + copy * fat_sectors) * sector + 2 * folders[LONG_FOLDER][0])
            f.write(b'\xff\xff')
    os.chmod(image, 0o444)


def _dir_entries_short(short11, cluster):
    e = bytearray(32)
    e[0:11] = short11
    e[11] = 0x10
    struct.pack_into('<H', e, 0x1A, cluster)
    return bytes(e)


class LongNames(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = os.path.join(cls.dir, 'long.img')
        make_long_names_volume(cls.image)

    def written_as(self, result):
        """Volume path -> local path, from the warnings."""
        found = {}
        for line in result.stderr.decode('utf-8').splitlines():
            m = re.match(r'kestrova: warning: (.*): the name is too long for the destination; written as (.*)$', line)
            self.assertTrue(m, line)
            found[m.group(1)] = m.group(2)
        return found

    def test_listing_keeps_the_long_names(self):
        paths = {o['path'] for o in self.tool.json_lines('ls', '--json', '-R', self.image)}
        self.assertEqual(paths, set(LONG_FILES) | {LONG_FOLDER, LONG_GONE})

    def test_whole_volume_with_shortened_names(self):
        out = self.out_dir()
        result = self.tool.run('get', '-v', self.image, '/', out)
        self.assertEqual(result.returncode, 0, result)
        written = self.written_as(result)
        # Every name was too long: each folder and file says what it became.
        self.assertEqual(set(written), set(LONG_FILES) | {LONG_FOLDER, LONG_GONE})
        for folder, short in SHORT_FOLDERS.items():
            self.assertEqual(written[folder], os.path.join(out, short))
        for path, data in LONG_FILES.items():
            local = written[path]
            self.assertEqual(read(local), data, path)
            self.assertLessEqual(len(os.path.basename(local).encode()), 255)
            self.assertTrue(local.endswith('.txt') == path.endswith('.txt'), local)
            # The verbose line names the same file.
            self.assertIn('%s -> %s' % (path, local), result.stdout.decode('utf-8').splitlines())
        self.assertEqual(set(os.listdir(out)), set(SHORT_FOLDERS.values()) | SHORT_ROOT)
        self.assertEqual(set(os.listdir(os.path.join(out, SHORT_FOLDERS[LONG_FOLDER]))),
                         {'\u0414' * 125 + '.txt', '\u6f22' * 83 + '.txt'})
        self.assertEqual(os.listdir(os.path.join(out, SHORT_FOLDERS[LONG_GONE])), ['\u6f22' * 85])

        # Again with --force: the same names, overwritten; without it, what
        # is there stays and the files go beside it.
        again = self.tool.run('get', '--force', self.image, '/', out)
        self.assertEqual(again.returncode, 0, again)
        self.assertEqual(self.written_as(again), written)
        kept = self.tool.run('get', self.image, '/', out)
        self.assertEqual(kept.returncode, 0, kept)
        beside = self.written_as(kept)
        for path, data in LONG_FILES.items():
            self.assertNotEqual(beside[path], written[path])
            self.assertEqual(read(beside[path]), data)
            self.assertEqual(read(written[path]), data)

    def test_one_file_into_a_folder(self):
        out = self.out_dir()
        path = LONG_FOLDER + '/' + '\u6f22' * 251 + '.txt'
        result = self.tool.run('get', self.image, path, out + '/')
        self.assertEqual(result.returncode, 0, result)
        local = os.path.join(out, '\u6f22' * 83 + '.txt')
        self.assertEqual(self.written_as(result), {path: local})
        self.assertEqual(read(local), LONG_FILES[path])


class Info(MixedVolume):
    def test_volume_record(self):
        geometry = volumes.Geometry(self.image)
        (record,) = self.tool.json_lines('info', '--json', self.image)
        self.assertEqual(record['file_system'], 'FAT16')
        self.assertEqual(record['label'], 'MIXED')
        self.assertEqual(record['serial'], '1234ABCD')
        self.assertEqual(record['bytes_per_sector'], geometry.bytes_per_sector)
        self.assertEqual(record['sectors_per_cluster'], geometry.sectors_per_cluster)
        self.assertEqual(record['cluster_size'], CLUSTER)
        self.assertEqual(record['clusters'], geometry.cluster_count)
        self.assertEqual(record['fat_copies'], geometry.fats)
        self.assertEqual(record['fat_size'], geometry.fat_sectors * geometry.bytes_per_sector)
        self.assertEqual(record['capacity'], geometry.cluster_count * CLUSTER)

        result = self.tool.run('info', self.image)
        self.assertEqual(result.returncode, 0, result)
        text = result.stdout.decode()
        self.assertRegex(text, r'(?m)^File system: +FAT16$')
        self.assertRegex(text, r'(?m)^Serial number: +1234ABCD$')

    def test_item_records(self):
        cases = [
            # path, erased, dir, clusters, damage, map
            ('Docs/Annual report.txt', True, False, 3, 0, '000'),
            ('Victim file.bin', True, False, 3, 33, '100'),
            ('Zero length.txt', True, False, 0, None, ''),
            ('Docs/Sub/Deep file.bin', True, False, 10, 0, '0' * 10),
            ('Gone', True, True, None, None, None),
            ('keep.txt', False, False, 1, None, None),
        ]
        for path, erased, is_dir, clusters, damage, bits in cases:
            with self.subTest(path=path):
                (record,) = self.tool.json_lines('info', '--json', self.image, path)
                self.assertEqual(record['path'].lower(), path.lower())
                self.assertEqual(record['erased'], erased)
                self.assertEqual(record['dir'], is_dir)
                for key in ('clusters', 'cluster_size', 'damage', 'map', 'start_cluster', 'created',
                            'modified', 'accessed', 'size', 'attributes'):
                    self.assertIn(key, record)
                self.assertEqual(record['cluster_size'], CLUSTER)
                if clusters is not None:
                    self.assertEqual(record['clusters'], clusters)
                if erased:
                    self.assertEqual(record['damage'], damage)
                if bits is not None:
                    self.assertEqual(record['map'], bits)
                self.assertEqual(len(record['map']), record['clusters'])
                self.assertTrue(set(record['map']) <= {'0', '1'})

    def test_item_table_draws_the_map(self):
        result = self.tool.run('info', self.image, 'Victim file.bin')
        self.assertEqual(result.returncode, 0, result)
        text = result.stdout.decode()
        self.assertRegex(text, r'(?m)^Status: +erased$')
        self.assertRegex(text, r'(?m)^Damage: +33 %$')
        self.assertRegex(text, r'(?m)^Clusters: +3$')
        self.assertRegex(text, r'(?m)^  #\.\.$')


class BadInput(MixedVolume):
    def test_usage_errors(self):
        cases = [
            [],
            ['list', self.image],
            ['ls'],
            ['ls', '--bogus', self.image],
            ['ls', '--json=yes', self.image],
            ['ls', self.image, 'a', 'b'],
            ['get', self.image, 'Docs'],
            ['get', self.image, '-EPORT.TXT', 'out'],
            ['get', '--json', self.image, 'Docs', 'out'],
            ['info', '-R', self.image],
            ['ls', '--force', self.image],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.tool.run(*args)
                self.assertOneErrorLine(result)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b'')

    def test_failures(self):
        folder = tempfile.mkdtemp(prefix='bad-', dir=self.dir)
        self.addCleanup(shutil.rmtree, folder, True)
        zeros = os.path.join(folder, 'zeros.img')
        with open(zeros, 'wb') as f:
            f.truncate(1 << 20)
        tiny = os.path.join(folder, 'tiny.img')
        with open(tiny, 'wb') as f:
            f.write(b'\xeb' * 100)
        a_file = os.path.join(folder, 'plain.txt')
        with open(a_file, 'wb') as f:
            f.write(b'x')
        cases = [
            (['ls', os.path.join(folder, 'missing.img')], r'missing\.img: No such file or directory$'),
            (['ls', folder], r'is a folder'),
            (['ls', '/dev/null'], r'not a volume image or block device'),
            (['ls', tiny], r'too small'),
            (['ls', zeros], r'not a FAT12, FAT16, FAT32, exFAT or NTFS volume$'),
            (['info', zeros], r'not a FAT12, FAT16, FAT32, exFAT or NTFS volume$'),
            (['get', zeros, 'x', os.path.join(folder, 'o')], r'not a FAT12, FAT16, FAT32, exFAT or NTFS volume$'),
            (['ls', self.image, 'Nowhere'], r'Nowhere: no such erased file or folder'),
            (['ls', self.image, 'keep.txt'], r'keep\.txt: no such erased file or folder'),
            (['ls', self.image, 'Docs/Annual report.txt/x'], r'no such erased file or folder'),
            (['ls', self.image, 'Docs/../Empty'], r"'\.\.'"),
            (['info', self.image, 'Nowhere/x'], r'no such file or folder'),
            (['get', self.image, 'Nowhere', os.path.join(folder, 'o')], r'no such erased file or folder'),
            (['get', self.image, 'Gone/Inside.txt', os.path.join(a_file, 'o.txt')], r'o\.txt: '),
            (['get', self.image, 'Docs', a_file], r'plain\.txt: exists and is not a folder'),
            (['get', self.image, 'Docs', os.path.join(a_file, 'sub')], r'plain\.txt'),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                result = self.tool.run(*args)
                self.assertOneErrorLine(result, pattern)
                self.assertEqual(result.returncode, 1)
        self.assertEqual(sorted(os.listdir(folder)), ['plain.txt', 'tiny.img', 'zeros.img'])

    @unittest.skipUnless(shutil.which('setpriv'), 'needs setpriv to drop privileges')
    def test_permission_problems(self):
        folder = tempfile.mkdtemp(prefix='perm-', dir=self.dir)
        self.addCleanup(shutil.rmtree, folder, True)
        # The unprivileged user must reach the folder; what it holds decides.
        os.chmod(self.dir, 0o755)
        os.chmod(folder, 0o755)
        locked = os.path.join(folder, 'locked.img')
        shutil.copyfile(self.image, locked)
        os.chmod(locked, 0)
        closed = os.path.join(folder, 'closed')
        os.mkdir(closed, 0o555)
        readable = os.path.join(folder, 'open.img')
        shutil.copyfile(self.image, readable)
        os.chmod(readable, 0o444)
        prefix = []
        if os.geteuid() == 0:
            prefix = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', '--inh-caps=-all']
        env = self.tool.env()
        env['KESTROVA_CONFIG_DIR'] = os.path.join(folder, 'config')
        cases = [
            (['ls', locked], r'locked\.img: Permission denied$'),
            (['get', readable, 'Gone/Inside.txt', os.path.join(closed, 'x.txt')], r'x\.txt: .*Permission denied\)$'),
            (['get', readable, 'Docs', os.path.join(closed, 'tree')], r'Permission denied$'),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                result = subprocess.run(prefix + [BINARY] + args, capture_output=True, env=env, timeout=RUN_TIMEOUT)
                self.assertOneErrorLine(result, pattern)
        self.assertEqual(os.listdir(closed), [])

    def test_help_and_version(self):
        result = self.tool.run('--help')
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        for word in ('kestrova ls', 'kestrova get', 'kestrova info', '--json', '-R', '--standard', '--smart',
                     '--no-file-match', '--hide-existing-empty', '--hide-erased-empty', '--force', '--version'):
            self.assertIn(word, text)
        result = self.tool.run('--version')
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r'^kestrova \d+\.\d+')
        self.assertEqual(self.tool.run('ls', '--help').stdout, self.tool.run('--help').stdout)


# --- progress and stopping -----------------------------------------------------

BIG_SIZE = 0xE0000000


def make_big_volume(image):
    """A sparse 4 GiB FAT32 volume with one erased file of 3.5 GiB whose
    clusters are all free: its recovery reads for several seconds."""
    volumes.mkfs(image, 32, 4 * 1024 * 1024, 'BIG', '0b160032')
    volumes.put(image, 'BIG.BIN', volumes.pattern('big', 4096), '2022-02-02T02:02:02')
    volumes.delete(image, 'BIG.BIN')
    volumes.set_erased_size(image, b'IG     BIN', BIG_SIZE)


BAR = re.compile(rb'\r\[[#-]+\] +\d+% ')


class ProgressAndStop(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = os.path.join(cls.dir, 'big.img')
        make_big_volume(cls.image)
        cls.small = os.path.join(cls.dir, 'mixed.img')
        make_mixed_volume(cls.small)

    def start_on_terminal(self, *args):
        master, slave = pty.openpty()
        process = subprocess.Popen([BINARY] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=slave, env=self.tool.env())
        os.close(slave)
        self.addCleanup(os.close, master)
        return process, master

    @staticmethod
    def read_terminal(master, process, until=None, timeout=120):
        """Reads what the program wrote to its terminal until `until` matches
        or the program ends."""
        seen = b''
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b''
                if not chunk and process.poll() is not None:
                    break
                seen += chunk
                if until is not None and until.search(seen):
                    return seen, True
            elif process.poll() is not None:
                break
        return seen, False

    def target(self):
        folder = tempfile.mkdtemp(prefix='out-', dir=self.dir)
        self.addCleanup(shutil.rmtree, folder, True)
        return os.path.join(folder, 'big.bin')

    def test_bar_on_a_terminal_and_ctrl_c_stops_cleanly(self):
        target = self.target()
        process, master = self.start_on_terminal('get', '--', self.image, '-IG.BIN', target)
        seen, found = self.read_terminal(master, process, BAR)
        if not found:
            process.kill()
            process.wait()
            self.fail('no progress bar on the terminal: %r' % seen[-400:])
        process.send_signal(signal.SIGINT)
        rest, _ = self.read_terminal(master, process)
        code = process.wait(timeout=RUN_TIMEOUT)
        seen += rest
        self.assertEqual(code, 130, seen[-400:])
        # The bar is cleared before the one message line.
        self.assertTrue(seen.endswith(b'\r\x1b[Kkestrova: stopped\r\n'), seen[-200:])
        self.assertNotIn(b'AddressSanitizer', seen)
        # The partly written file stays, as the file manager's Cancel leaves it.
        self.assertTrue(os.path.exists(target))
        with open(target, 'rb') as f:
            self.assertEqual(f.read(4096), volumes.pattern('big', 4096))

    def test_no_bar_when_standard_error_is_not_a_terminal(self):
        target = self.target()
        process = subprocess.Popen([BINARY, 'get', '--', self.image, '-IG.BIN', target], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.tool.env())
        started = time.monotonic()
        # Past the time a bar would appear, with data being written.
        while time.monotonic() - started < 1.8 or not os.path.exists(target) or os.stat(target).st_blocks == 0:
            if process.poll() is not None or time.monotonic() - started > 120:
                break
            time.sleep(0.05)
        self.assertIsNone(process.poll(), 'the recovery ended too soon to be stopped')
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual(process.returncode, 130)
        self.assertEqual(err, b'kestrova: stopped\n')
        self.assertEqual(out, b'')

    def test_no_bar_for_a_short_operation_or_when_turned_off(self):
        folder = tempfile.mkdtemp(prefix='out-', dir=self.dir)
        self.addCleanup(shutil.rmtree, folder, True)
        cases = [
            ['ls', '-R', self.small],
            ['get', self.small, '/', os.path.join(folder, 'all')],
            ['info', self.small, 'Victim file.bin'],
        ]
        for args in cases:
            with self.subTest(args=args):
                process, master = self.start_on_terminal(*args)
                seen, _ = self.read_terminal(master, process)
                self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0, seen)
                self.assertEqual(seen, b'')
        # Turned off: a long recovery on a terminal draws nothing.
        target = self.target()
        process, master = self.start_on_terminal('get', '--no-progress', '--', self.image, '-IG.BIN', target)
        seen, _ = self.read_terminal(master, process, timeout=2.5)
        process.send_signal(signal.SIGINT)
        rest, _ = self.read_terminal(master, process)
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 130)
        self.assertEqual(seen + rest, b'kestrova: stopped\r\n')

    @staticmethod
    def catches_ctrl_c(pid):
        """Whether the program has a handler for SIGINT now (the kernel's
        list of caught signals)."""
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('SigCgt:'):
                    return (int(line.split()[1], 16) >> (signal.SIGINT - 1)) & 1 == 1
        return False

    def wait_for(self, process, condition, what):
        deadline = time.monotonic() + 120
        while not condition():
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                process.wait()
                self.fail('the recovery ended or hung before ' + what)
            time.sleep(0.01)

    def test_second_ctrl_c_ends_the_program(self):
        target = self.target()
        # Standard error is a pipe that is full already: after the first
        # Ctrl-C the program stays in the write of its "stopped" line, so the
        # second one always finds it still running.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        os.set_blocking(write_end, False)
        for chunk in (b'x' * 4096, b'x'):
            try:
                while True:
                    os.write(write_end, chunk)
            except BlockingIOError:
                pass
        os.set_blocking(write_end, True)
        process = subprocess.Popen([BINARY, 'get', '--', self.image, '-IG.BIN', target], stdout=subprocess.DEVNULL,
                                   stderr=write_end, env=self.tool.env())
        os.close(write_end)
        self.wait_for(process, lambda: self.catches_ctrl_c(process.pid) and os.path.exists(target) and
                      os.stat(target).st_blocks > 0, 'it wrote data')
        # The first Ctrl-C asks for a stop; the handler is taken away as it
        # runs, so the second one ends the program whatever it is doing.
        process.send_signal(signal.SIGINT)
        self.wait_for(process, lambda: not self.catches_ctrl_c(process.pid), 'the first Ctrl-C was seen')
        process.send_signal(signal.SIGINT)
        try:
            code = process.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.fail('the second Ctrl-C did not end the program')
        self.assertEqual(code, -signal.SIGINT)
        # What was written until then stays.
        with open(target, 'rb') as f:
            self.assertEqual(f.read(4096), volumes.pattern('big', 4096))


# --- a block device ------------------------------------------------------------

def _can_use_loop_devices():
    return os.geteuid() == 0 and shutil.which('losetup') and shutil.which('mkfs.ext2') and shutil.which('mount')


@unittest.skipUnless(_can_use_loop_devices(), 'needs root, losetup, mount and mkfs.ext2')
class BlockDevice(ToolTestCase):
    """Two loop devices: one over a FAT image, read through the device, and
    one over an ext2 file system mounted as a destination that lies on the
    device given as IMAGE and so must be refused."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.chmod(cls.dir, 0o755)
        cls.image = os.path.join(cls.dir, 'fat.img')
        make_mixed_volume(cls.image)
        cls.ext_image = os.path.join(cls.dir, 'ext.img')
        with open(cls.ext_image, 'wb') as f:
            f.truncate(8 << 20)
        subprocess.run(['mkfs.ext2', '-q', '-F', cls.ext_image], check=True, capture_output=True)
        cls.devices = []
        cls.mount = os.path.join(cls.dir, 'mnt')
        os.mkdir(cls.mount)
        cls.mounted = False
        try:
            cls.fat_device = cls.attach('-r', cls.image)
            cls.ext_device = cls.attach(cls.ext_image)
            subprocess.run(['mount', cls.ext_device, cls.mount], check=True, capture_output=True)
            cls.mounted = True
        except (subprocess.CalledProcessError, OSError) as e:
            cls.tearDownClass()
            raise unittest.SkipTest('no loop devices or no mount here: %s' % e)

    @classmethod
    def attach(cls, *args):
        device = subprocess.run(['losetup', '-f', '--show'] + list(args), check=True, capture_output=True,
                                text=True).stdout.strip()
        cls.devices.append(device)
        return device

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, 'mounted', False):
            subprocess.run(['umount', cls.mount], capture_output=True)
            cls.mounted = False
        for device in getattr(cls, 'devices', []):
            subprocess.run(['losetup', '-d', device], capture_output=True)
        cls.devices = []
        super().tearDownClass()

    def test_listing_through_the_device(self):
        from_device = self.tool.json_lines('ls', '--json', '-R', self.fat_device)
        from_image = self.tool.json_lines('ls', '--json', '-R', self.image)
        self.assertEqual(from_device, from_image)
        self.assertEqual({o['path'] for o in from_device}, set(EXPECTED))
        (record,) = self.tool.json_lines('info', '--json', self.fat_device)
        self.assertEqual(record['serial'], '1234ABCD')

    def test_recovery_from_the_device_to_another_disk(self):
        out = tempfile.mkdtemp(prefix='out-', dir=self.dir)
        result = self.tool.run('get', self.fat_device, 'Docs', out)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(os.path.join(out, 'Docs', 'Annual report.txt')), ORIGINALS['Docs/Annual report.txt'])
        # Beside an image file, on the disk that holds it, is fine too.
        beside = os.path.join(self.dir, 'beside.txt')
        result = self.tool.run('get', self.image, 'Gone/Inside.txt', beside)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(beside), ORIGINALS['Gone/Inside.txt'])

    def test_destination_on_the_device_itself_is_refused(self):
        before = sorted(os.listdir(self.mount))
        cases = [
            ['get', self.ext_device, 'Docs/Annual report.txt', os.path.join(self.mount, 'x.txt')],
            ['get', self.ext_device, 'Docs', os.path.join(self.mount, 'tree')],
            ['get', self.ext_device, '/', os.path.join(self.mount, 'new', 'deeper')],
            ['get', self.ext_device, 'x', self.mount + '/'],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.tool.run(*args)
                self.assertOneErrorLine(result, r'lies on .*the device being recovered')
        self.assertEqual(sorted(os.listdir(self.mount)), before)
        # The same device read elsewhere is only not a FAT volume.
        out = tempfile.mkdtemp(prefix='out-', dir=self.dir)
        result = self.tool.run('get', self.ext_device, 'x', out)
        self.assertOneErrorLine(result, r'not a FAT12, FAT16, FAT32, exFAT or NTFS volume$')


# --- the committed fixture images ---------------------------------------------

def listing_rows(objects):
    """The listing's find-data fields, as the expected listings hold them:
    the damage ls adds is checked by the Condition cases."""
    return [{k: v for k, v in o.items() if k != 'damage'} for o in objects]


def _unpacked_fixtures(kind='fat'):
    script = os.path.join(SOURCE, 'tests', 'fixtures', 'unpack.sh')
    packed = os.path.join(SOURCE, 'tests', 'fixtures', kind)
    if not os.path.exists(script) or not os.path.isdir(packed) or \
            not any(n.endswith('.img.xz') for n in os.listdir(packed)):
        return None
    out = os.path.join(WORK, 'fixtures' if kind == 'fat' else 'fixtures-' + kind)
    subprocess.run([script, out, kind], check=True)
    return out


class FixtureCases:
    """What every family of committed fixture images is held to (mixed into
    the test case of each family below): each image's listing equals its
    expected listing, its volume and item records equal its manifest, every
    erased file comes back as the manifest says, an erased folder brings
    back its tree and the whole volume the listed one.

    A family names its folder of images (`kind`), an image it must hold
    (`sample`) and an erased folder of it with the files below, and says
    what its manifests record in its own way."""

    kind = None
    sample = None
    # (image, folder, the erased files below it as listed)
    erased_folder = None
    # Images whose whole-volume recovery a case of the family checks itself.
    whole_volume_elsewhere = ()

    @classmethod
    def setUpClass(cls):
        cls.fixtures = _unpacked_fixtures(cls.kind)
        if cls.fixtures is None:
            raise unittest.SkipTest('no %s fixture images are committed' % cls.kind)
        super().setUpClass()
        cls.manifests = {}
        for name in sorted(os.listdir(cls.fixtures)):
            if name.endswith('.manifest.json'):
                with open(os.path.join(cls.fixtures, name), encoding='utf-8') as f:
                    cls.manifests[name[:-len('.manifest.json')]] = json.load(f)

    def image(self, name):
        return os.path.join(self.fixtures, self.manifests[name]['image'])

    def expected(self, name):
        with open(os.path.join(self.fixtures, name + '.expected.jsonl'), encoding='utf-8') as f:
            return [json.loads(line) for line in f if line.strip()]

    def valid(self):
        return [n for n, m in self.manifests.items() if (m.get('expect') or {}).get('valid', True)]

    def rejected(self):
        return [n for n in self.manifests if n not in self.valid()]

    @staticmethod
    def by_path(rows):
        return sorted(rows, key=lambda r: r['path'])

    @staticmethod
    def paths(item):
        """Every path the listing shows the item under (NTFS: one for each
        hard link)."""
        if 'listed_paths' in item:
            return item['listed_paths']
        return [item['listed_path']] if item.get('listed_path') else []

    def erased_files(self, name):
        return [i for i in self.manifests[name]['items']
                if i['kind'] == 'file' and i['erased'] and self.paths(i) and self.is_checked(i)]

    def recovers(self, item):
        """Whether the tool can write the item at all."""
        return True

    def assertWrittenAt(self, target, modified):
        """The file got the item's time of last change, given in UTC."""
        self.assertEqual(int(os.stat(target).st_mtime),
                         calendar.timegm(time.strptime(modified, '%Y-%m-%dT%H:%M:%S')))

    def test_there_are_fixtures(self):
        self.assertTrue(self.valid())
        self.assertIn(self.sample, self.valid())

    def test_listing_equals_the_expected_listing(self):
        for name in self.valid():
            with self.subTest(image=name):
                got = listing_rows(self.tool.json_lines('ls', '--json', '-R', self.image(name)))
                self.assertEqual(self.by_path(got), self.by_path(self.expected(name)))

    def test_volume_records(self):
        for name in self.valid():
            with self.subTest(image=name):
                volume = self.manifests[name]['volume']
                (record,) = self.tool.json_lines('info', '--json', self.image(name))
                wanted = {'serial': volume['serial_text'], 'bytes_per_sector': volume['bytes_per_sector'],
                          'cluster_size': volume['cluster_bytes'], 'clusters': volume['cluster_count']}
                wanted.update(self.volume_record(volume))
                for field, value in wanted.items():
                    self.assertEqual(record[field], value, field)

    def recorded_files(self, name):
        """(item, path) of every erased file whose item record is checked."""
        return [(i, p) for i in self.erased_files(name) for p in self.paths(i)]

    def test_file_records(self):
        for name in self.valid():
            cluster = self.manifests[name]['volume']['cluster_bytes']
            for item, path in self.recorded_files(name):
                with self.subTest(image=name, path=path):
                    (record,) = self.tool.json_lines('info', '--json', '--', self.image(name), path)
                    self.assertTrue(record['erased'])
                    self.assertEqual(len(record['map']), record['clusters'])
                    self.check_file_record(name, item, path, record, cluster)

    def test_every_erased_file_recovers_as_the_manifest_says(self):
        for name in self.valid():
            out = tempfile.mkdtemp(prefix=name + '-', dir=self.dir)
            for item in self.erased_files(name):
                # Every name of a hard-linked file gives the same bytes.
                for path in self.paths(item):
                    for options in self.recovery_options(item):
                        with self.subTest(image=name, path=path, options=options):
                            target = os.path.join(out, 'file')
                            if os.path.exists(target):
                                os.unlink(target)
                            result = self.tool.run('get', *options, '--', self.image(name), path, target)
                            if not self.recovers(item):
                                # Nothing left to read: a clear failure and
                                # no output.
                                self.assertNotEqual(result.returncode, 0, result)
                                self.assertFalse(os.path.exists(target))
                                continue
                            self.assertEqual(result.returncode, 0, result)
                            self.check_recovered(name, item, options, target)
            shutil.rmtree(out)

    def test_erased_folder_recreates_its_tree(self):
        name, folder, files = self.erased_folder
        out = tempfile.mkdtemp(prefix='folder-', dir=self.dir)
        result = self.tool.run('get', self.image(name), folder, out)
        self.assertEqual(result.returncode, 0, result)
        items = {p: i for i in self.erased_files(name) for p in self.paths(i)}
        wanted = sorted(p for p in items if p.startswith(folder + '/'))
        self.assertEqual(wanted, sorted(files))
        for path in wanted:
            self.assertEqual(sha256(read(os.path.join(out, path))), self.expected_sha(items[path]), path)
        shutil.rmtree(out)

    def test_whole_volume_recreates_the_listed_tree(self):
        for name in [n for n in self.valid() if n not in self.whole_volume_elsewhere]:
            with self.subTest(image=name):
                out = os.path.join(tempfile.mkdtemp(prefix=name + '-', dir=self.dir), 'all')
                result = self.tool.run('get', self.image(name), '/', out)
                if all(self.recovers(i) for i in self.erased_files(name)):
                    self.assertEqual(result.returncode, 0, result)
                    self.assertTreeIsTheListing(name, out)
                for item in self.erased_files(name):
                    if not self.recovers(item):
                        continue
                    for path in self.paths(item):
                        self.assertEqual(sha256(read(os.path.join(out, path))), self.expected_sha(item), path)

    def assertTreeIsTheListing(self, name, out):
        found = set()
        for folder, dirs, files in os.walk(out):
            rel = os.path.relpath(folder, out)
            found |= {os.path.normpath(os.path.join(rel, n)) for n in dirs + files}
        expected = {r['path'] for r in self.expected(name)}
        # Variants of a file with several readings lie beside it.
        extra = {p for p in found - expected if '_variant_' in p}
        self.assertEqual(found - extra, expected)

    def assertRejected(self, commands, reason_of):
        """Every image that must not list fails, with the reason its
        manifest gives, in one line."""
        self.assertTrue(self.rejected())
        for name in self.rejected():
            for command in commands:
                with self.subTest(image=name, command=command[0]):
                    self.assertOneErrorLine(self.tool.run(*command, self.image(name)),
                                            reason_of(self.manifests[name]['expect']))


class Fixtures(FixtureCases, ToolTestCase):
    """Every committed FAT fixture image against its manifest and expected
    listing."""

    kind = 'fat'
    sample = 'fat12'
    erased_folder = ('fat12', 'Archive', ['Archive/Index.txt', 'Archive/-019/Summary.txt',
                                          'Archive/-019/Quarter 1/January.txt',
                                          'Archive/-019/Quarter 1/February.txt'])

    def is_checked(self, item):
        return 'recovery' in item

    @staticmethod
    def reading(item, match=True):
        """The manifest's reading of the item that the tool takes: from the
        true start when a file-type match found it there, else from the
        recorded start."""
        recovery = item['recovery']
        found = item.get('file_type_match')
        if match and found and 'from_true_start' in recovery and \
                found.get('start_cluster') == item.get('true_start_cluster'):
            return recovery['from_true_start']
        return recovery['from_recorded_start']

    def expected_sha(self, item, smart=True, match=True):
        return self.reading(item, match)['smart_sha256' if smart else 'standard_sha256']

    def volume_record(self, volume):
        return {'file_system': 'FAT%d' % volume['fat_type'], 'fat_copies': volume['fats'],
                'label': volume['root_label_entry'] or ''}

    def check_file_record(self, name, item, path, record, cluster):
        self.assertEqual(record['size'], item['entry']['size'])
        self.assertEqual(record['clusters'], (item['entry']['size'] + cluster - 1) // cluster)
        self.assertEqual(record['damage'], self.reading(item)['damage'])

    def recovery_options(self, item):
        return (['--smart'], ['--standard'], ['--smart', '--no-file-match'])

    def check_recovered(self, name, item, options, target):
        self.assertEqual(sha256(read(target)), self.expected_sha(item, '--standard' not in options,
                                                                 '--no-file-match' not in options))

    def test_listing_with_empty_folders_hidden(self):
        for name in self.valid():
            folders = {i['listed_path']: i for i in self.manifests[name]['items']
                       if i['kind'] == 'dir' and i.get('listed_path')}
            for options in (['--hide-existing-empty'], ['--hide-erased-empty'],
                            ['--hide-existing-empty', '--hide-erased-empty']):
                with self.subTest(image=name, options=options):
                    hidden = set()
                    for path, item in folders.items():
                        if item.get('erased_items_below'):
                            continue
                        erased = self.row_erased(name, path)
                        if (erased and '--hide-erased-empty' in options) or \
                                (not erased and '--hide-existing-empty' in options):
                            hidden.add(path)
                    expected = [r for r in self.expected(name)
                                if not any(r['path'] == h or r['path'].startswith(h + '/') for h in hidden)]
                    got = listing_rows(self.tool.json_lines('ls', '--json', '-R', *options, self.image(name)))
                    self.assertEqual(self.by_path(got), self.by_path(expected))

    def row_erased(self, name, path):
        for row in self.expected(name):
            if row['path'] == path:
                return row['erased']
        raise AssertionError(path)

    def test_rejected_volumes(self):
        self.assertRejected((['ls', '-R'], ['info']), lambda expect: r'not a usable FAT volume')


class NtfsFixtures(FixtureCases, ToolTestCase):
    """Every committed NTFS fixture image: the listing equals the expected
    one, the volume and item records equal the manifest, and the images that
    must not list fail with their reason."""

    kind = 'ntfs'
    sample = 'ntfs_basic'
    erased_folder = ('ntfs_basic', 'Archive', ['Archive/Index.txt', 'Archive/2019/Quarter 1/January.txt',
                                               'Archive/2019/Quarter 1/February.txt'])
    # ntfs_basic has a test of its own, below.
    whole_volume_elsewhere = ('ntfs_basic',)

    def is_checked(self, item):
        return 'marked_clusters' not in item

    def recovers(self, item):
        # No unnamed $DATA left in the record: nothing to write.
        return 'data' in item

    @staticmethod
    def expected_sha(item):
        data = item['data']
        return item['sha256'] if data['intact'] else data['read_now_sha256']

    def volume_record(self, volume):
        return {'file_system': 'NTFS', 'version': 'NTFS ' + volume['version'], 'label': volume['label'],
                'sectors_per_cluster': volume['sectors_per_cluster'], 'total_sectors': volume['total_sectors'],
                'mft_record_size': volume['mft_record_bytes'], 'index_record_size': volume['index_record_bytes'],
                'mft_mirror_cluster': volume['mft_mirror_cluster'], 'heads': volume['heads'],
                'sectors_per_track': volume['sectors_per_track']}

    def recorded_files(self, name):
        # Every file that still has its data, the sparse one too.
        return [(i, p) for i in self.manifests[name]['items']
                if i['kind'] == 'file' and i['erased'] and 'data' in i for p in i['listed_paths']]

    def check_file_record(self, name, item, path, record, cluster):
        data = item['data']
        self.assertEqual(record['mft_record'], item['record'])
        self.assertEqual(record['damage'], data['damage'])
        unit = data.get('compression_unit', 0)
        compressed = data['compressed_size'] if unit else 0
        self.assertEqual(record['compressed_size'], compressed)
        if data['resident']:
            self.assertEqual(record['clusters'], 0)
        else:
            size = compressed if unit else item['size']
            self.assertEqual(record['clusters'], (size + cluster - 1) // cluster)
        if data['damage'] == 100:
            self.assertEqual(record['map'], '1' * record['clusters'])
        elif not data['resident']:
            # Clusters beyond the runs (none decoded) are free.
            padded = data['in_use_map'] + '0' * record['clusters']
            self.assertEqual(record['map'], padded[:record['clusters']])

    def recovery_options(self, item):
        return ([],)

    def check_recovered(self, name, item, options, target):
        self.assertEqual(sha256(read(target)), self.expected_sha(item))
        # NTFS times are UTC and reach the file unchanged.
        self.assertWrittenAt(target, item['modified'])

    def test_volumes_that_do_not_list(self):
        reasons = {8: r'not a usable NTFS volume', 9: r'NTFS volume bitmap could not be read'}
        self.assertRejected((['ls', '-R'],),
                            lambda expect: reasons[expect.get('open_status', expect.get('scan_status'))])

    def test_unreadable_mft_records_are_counted_in_a_warning(self):
        # ntfs_basic with $MFT's one run made 32,768 clusters long: the image
        # ends halfway, and the records beyond its end cannot be read. The
        # listing goes on and says how many were lost.
        volume = self.manifests['ntfs_basic']['volume']
        data = bytearray(read(self.image('ntfs_basic')))
        c, per = volume['cluster_bytes'], volume['mft_record_bytes']
        record = volume['mft_cluster'] * c
        at = record + int.from_bytes(data[record + 0x14:record + 0x16], 'little')
        while True:
            kind, length = int.from_bytes(data[at:at + 4], 'little'), int.from_bytes(data[at + 4:at + 8], 'little')
            self.assertNotEqual(kind, 0xFFFFFFFF, 'no $DATA in record 0')
            if kind == 0x80 and data[at + 8] and data[at + 9] == 0:
                break
            at += length
        runs = at + int.from_bytes(data[at + 0x20:at + 0x22], 'little')
        data[runs:runs + 6] = bytes([0x13, 0, 0x80, 0, volume['mft_cluster'], 0])
        image = os.path.join(self.dir, 'longer_mft.img')
        with open(image, 'wb') as f:
            f.write(data)
        result = self.tool.run('ls', '-R', '--json', image)
        self.assertEqual(result.returncode, 0, result)
        readable = (len(data) // c - volume['mft_cluster']) * c // per
        err = result.stderr.decode('utf-8', errors='replace')
        self.assertEqual(err, 'kestrova: warning: %s: %d MFT records could not be read; files recorded there are '
                         'not listed\n' % (image, 32768 * c // per - readable))
        paths = [json.loads(line)['path'] for line in result.stdout.decode('utf-8').splitlines()]
        self.assertIn('Docs/Report.txt', paths)

    # --- recovery ---

    def test_sparse_file_of_four_gigabytes_is_written_with_holes(self):
        # The destination keeps the holes: a few clusters on disk, and the
        # bytes read back are the file's (zeros but for its marked clusters).
        out = tempfile.mkdtemp(prefix='huge-', dir=self.dir)
        self.addCleanup(shutil.rmtree, out, True)
        (item,) = [i for i in self.manifests['ntfs_basic']['items'] if i['path'] == 'Huge.bin']
        result = self.tool.run('get', self.image('ntfs_basic'), 'Huge.bin', out)
        self.assertEqual(result.returncode, 0, result)
        target = os.path.join(out, 'Huge.bin')
        st = os.stat(target)
        self.assertEqual(st.st_size, item['size'])
        self.assertLess(st.st_blocks * 512, 1 << 20)
        marked = {}
        with open(target, 'rb') as f:
            fd = f.fileno()
            at = 0
            while at < st.st_size:
                try:
                    at = os.lseek(fd, at, os.SEEK_DATA)
                except OSError:
                    break
                end = os.lseek(fd, at, os.SEEK_HOLE)
                while at < end:
                    block = os.pread(fd, 4096, at)
                    if block.strip(b'\0'):
                        marked[str(at)] = sha256(block)
                    at += len(block)
        self.assertEqual(marked, item['marked_clusters'])

    def test_whole_sample_volume_fits_the_destination(self):
        # What the demonstration runs: everything comes back, the name of 240
        # Cyrillic letters (397 bytes) shortened, Huge.bin as holes.
        out = os.path.join(tempfile.mkdtemp(prefix='all-', dir=self.dir), 'all')
        self.addCleanup(shutil.rmtree, os.path.dirname(out), True)
        result = self.tool.run('get', self.image('ntfs_basic'), '/', out)
        self.assertEqual(result.returncode, 0, result)
        lines = result.stderr.decode('utf-8').splitlines()
        self.assertEqual(len(lines), 1, lines)
        m = re.match(r'kestrova: warning: (.*): the name is too long for the destination; written as (.*)$', lines[0])
        self.assertTrue(m, lines[0])
        long_item = [i for i in self.erased_files('ntfs_basic') if len(i['path'].encode()) > 255 + 20][0]
        self.assertEqual(m.group(1), long_item['listed_paths'][0])
        self.assertTrue(m.group(2).endswith('.txt'))
        self.assertEqual(sha256(read(m.group(2))), self.expected_sha(long_item))
        for item in self.erased_files('ntfs_basic'):
            if item is long_item or 'data' not in item:
                continue
            for path in item['listed_paths']:
                self.assertEqual(sha256(read(os.path.join(out, path))), self.expected_sha(item), path)
        self.assertLess(os.stat(os.path.join(out, 'Huge.bin')).st_blocks * 512, 1 << 20)


class ExfatFixtures(FixtureCases, ToolTestCase):
    """The committed exFAT fixture images: the listing equals the expected
    one, every erased file comes back as the manifest's reading says, and the
    volume and item records equal the manifest."""

    kind = 'exfat'
    sample = 'exfat_basic'
    erased_folder = ('exfat_basic', 'Archive', ['Archive/2019/Report.txt', 'Archive/Notes.txt'])
    # The file of 4 GiB would be written whole; its record is checked.
    whole_volume_elsewhere = ('exfat_huge',)

    def is_checked(self, item):
        return True

    @staticmethod
    def expected_sha(item):
        recovery = item['recovery']
        return item['sha256'] if recovery['smart_intact'] else recovery['smart_sha256']

    def volume_record(self, volume):
        return {'file_system': 'exFAT', 'version': 'exFAT ' + volume['revision'], 'label': volume['label'],
                'sectors_per_cluster': volume['sectors_per_cluster'], 'total_sectors': volume['volume_sectors'],
                'capacity': volume['volume_sectors'] * volume['bytes_per_sector'], 'fat_copies': volume['fats'],
                'fat_start': volume['fat_sector'], 'fat_sectors': volume['fat_sectors'],
                'cluster_heap_start': volume['cluster_heap_sector'], 'root_dir_start': volume['root_cluster'],
                'bitmap_cluster': volume['bitmap_cluster'], 'bitmap_size': volume['bitmap_bytes'],
                'upcase_cluster': volume['upcase_cluster'], 'upcase_size': volume['upcase_bytes'],
                'backup_boot_used': False}

    def check_file_record(self, name, item, path, record, cluster):
        entry = item['entry']
        self.assertEqual(record['size'], entry['data_length'])
        self.assertEqual(record['valid_data_length'], entry['valid_data_length'])
        self.assertEqual(record['no_fat_chain'], entry['no_fat_chain'])
        self.assertEqual(record['start_cluster'], entry['start_cluster'] or None)
        self.assertEqual(record['clusters'], (entry['data_length'] + cluster - 1) // cluster)
        if item['size']:
            self.assertEqual(record['damage'], item['recovery']['damage'])
        text = self.tool.run('info', '--', self.image(name), path)
        self.assertEqual(text.returncode, 0, text)
        self.assertIn(b'Valid data length:', text.stdout)

    def recovery_options(self, item):
        if item['original'] is None:
            return ()  # the file of 4 GiB: its record is checked above
        return (['--standard'], ['--smart'])

    def check_recovered(self, name, item, options, target):
        if item['size'] == 0:
            self.assertEqual(read(target), b'')
            return
        smart = options == ['--smart']
        recovery = item['recovery']
        self.assertEqual(sha256(read(target)), recovery['smart_sha256' if smart else 'standard_sha256'])
        intact = recovery['smart_intact' if smart else 'standard_intact']
        self.assertEqual(read(target) == read(os.path.join(self.fixtures, name + '.orig', item['original'])), intact)
        # The stamps are local time with a UTC offset; the file gets the UTC
        # time.
        self.assertWrittenAt(target, item['entry']['modified'])


class Condition(ToolTestCase):
    """ls --condition, --only and info over the condition fixtures of the
    three file systems: what their recipes made of each erased file."""

    IMAGES = (('fat', 'condition16.img'), ('exfat', 'exfat_condition.img'), ('ntfs', 'ntfs_condition.img'))
    # path: damage, condition, taken_by
    EXPECTED = {
        'Erased/Good.jpg': (0, 'good', []),
        'Erased/Zeroed.jpg': (0, 'zeroed', []),
        'Erased/Report.pdf': (0, 'other', []),
        'Erased/Data.qqz': (0, 'unknown', []),
        'Erased/Taken.jpg': (100, 'overwritten', ['Live/Taker.bin']),
        'Erased/Half.jpg': (50, 'good', ['Live/Back.bin']),
        'Erased': (None, None, []),
    }

    @classmethod
    def setUpClass(cls):
        cls.images = {}
        for kind, image in cls.IMAGES:
            folder = _unpacked_fixtures(kind)
            if folder is None or not os.path.exists(os.path.join(folder, image)):
                raise unittest.SkipTest('the condition fixture images are not committed')
            cls.images[kind] = os.path.join(folder, image)
        cls.dir = scratch(cls.__name__)
        cls.tool = Tool(os.path.join(cls.dir, 'config'))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_json_gives_damage_condition_and_taken_by(self):
        for kind, image in self.images.items():
            with self.subTest(kind=kind):
                objects = {o['path']: o for o in self.tool.json_lines('ls', '--json', '-R', '--condition', image)}
                for path, (damage, condition, taken) in self.EXPECTED.items():
                    self.assertEqual((objects[path]['damage'], objects[path]['condition'], objects[path]['taken_by']),
                                     (damage, condition, taken), path)
                self.assertEqual(list(objects['Erased/Good.jpg'])[-3:], ['damage', 'condition', 'taken_by'])

    def test_only_lists_the_files_in_those_conditions(self):
        for kind, image in self.images.items():
            with self.subTest(kind=kind):
                objects = self.tool.json_lines('ls', '--json', '-R', '--only', 'overwritten,zeroed', image)
                self.assertEqual(sorted(o['path'] for o in objects), ['Erased/Taken.jpg', 'Erased/Zeroed.jpg'])
        result = self.tool.run('ls', '--only', 'good,fine', self.images['fat'])
        self.assertEqual(result.returncode, 2, result)
        body = self.tool.run('ls', '-R', '--bodyfile', '--only', 'zeroed', self.images['fat'])
        self.assertEqual(body.returncode, 0, body)
        lines = body.stdout.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn('/Erased/Zeroed.jpg (deleted)|', lines[0])

    def test_table_and_info_show_them(self):
        result = self.tool.run('ls', '-R', '--condition', self.images['fat'])
        self.assertEqual(result.returncode, 0, result)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), ['STATUS', 'ATTR', 'SIZE', 'DAMAGE', 'CONDITION', 'MODIFIED', 'CREATED',
                                            'ACCESSED', 'NAME', 'TAKEN', 'BY'])
        half = [line for line in lines if 'Erased/Half.jpg' in line][0]
        self.assertEqual(half.split()[3:5], ['50%', 'good'])
        self.assertTrue(half.endswith('Erased/Half.jpg  Live/Back.bin'), half)
        text = self.tool.run('info', self.images['ntfs'], 'Erased/Taken.jpg').stdout.decode()
        self.assertRegex(text, r'(?m)^Condition: +overwritten$')
        self.assertRegex(text, r'(?m)^Taken by: +Live/Taker.bin$')
        (record,) = self.tool.json_lines('info', '--json', self.images['exfat'], 'Erased/Half.jpg')
        self.assertEqual((record['condition'], record['taken_by']), ('good', ['Live/Back.bin']))


def main():
    global BINARY, SOURCE, WORK
    (BINARY, SOURCE, WORK), rest = volumes.folders_from_arguments('binary', 'source', 'work')
    return volumes.run_tests(rest)


if __name__ == '__main__':
    sys.exit(main())
