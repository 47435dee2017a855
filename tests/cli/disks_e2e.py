"""End-to-end tests of the kestrova tool on whole disks: partition tables
made by the real tools (sfdisk for MBR, sgdisk for GPT), FAT and NTFS
volumes made by mkfs.fat/mtools and mkntfs/ntfs-3g and written into the
partitions, damaged and hostile tables, and loop devices over whole disks.

Whatever a partition gives must be what the same volume gives as a bare
image: the listing, the recovered files, the volume record, or the failure.

Usage: disks_e2e.py --binary PATH --work DIR [unittest args]
"""

import contextlib
import hashlib
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import volumes  # noqa: E402

BINARY = None
WORK = None
# Seconds one run of the tool may take before the test calls it hung.
RUN_TIMEOUT = 120
IN_CI = os.environ.get('CI') == 'true'
MIB = 1 << 20


read = volumes.read


def scratch(name):
    return volumes.scratch(WORK, name)


class Tool(volumes.Tool):
    def __init__(self, config_dir):
        super().__init__(BINARY, config_dir, RUN_TIMEOUT)

    def table(self, disk):
        (table,) = self.json_lines('info', '--json', disk)
        return table


class DiskCase(volumes.ScratchCase):
    """A case with a scratch folder and a tool of its own, and what the
    cases below ask of the tool again and again."""

    new_folder = staticmethod(scratch)
    new_tool = Tool

    def listing(self, image):
        return self.tool.json_lines('ls', '--json', '-R', image)

    def assertListsAs(self, image, bare):
        """`image` (a disk with a partition number, a device) lists what
        the bare volume does."""
        self.assertEqual(self.listing(image), self.listing(bare))

    def assertOneLineFailure(self, result, pattern, statuses=(1,)):
        """A failure with one of `statuses` (1 unless given) and one line on
        standard error that matches `pattern` after the program name; gives
        the line."""
        return self.assertOneErrorLine(result, r'^kestrova: .*' + pattern, statuses)


def tree_of(root):
    """Every file and folder below `root` with the bytes of each file."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = hashlib.sha256(read(path)).hexdigest()
    return found


# --- volumes --------------------------------------------------------------------

def make_fat(path, fat, sectors, sector_size, label, volume_id, hidden, tag, sectors_per_cluster=None):
    """A FAT volume of `sectors` sectors filled by mtools, with erased files
    in the root and in a folder, an erased folder tree and a kept file."""
    if os.path.exists(path):
        os.unlink(path)
    args = ['mkfs.fat', '-C', '-F', str(fat), '-S', str(sector_size), '-n', label, '-i', volume_id,
            '-h', str(hidden)]
    if sectors_per_cluster:
        args += ['-s', str(sectors_per_cluster)]
    volumes.tool(*(args + [path, str(sectors * sector_size // 1024)]))
    volumes.mkdir(path, 'Docs')
    volumes.mkdir(path, 'Gone')
    volumes.put(path, 'keep.txt', b'kept ' + tag.encode(), '2022-01-02T03:04:06')
    volumes.put(path, 'Docs/Report %s.txt' % tag, volumes.pattern(tag + 'r', 7000), '2022-02-03T04:05:06')
    volumes.put(path, 'Docs/kept.bin', volumes.pattern(tag + 'k', 3000), '2022-02-03T04:05:08')
    volumes.put(path, 'Erased %s.bin' % tag, volumes.pattern(tag + 'e', 20000), '2022-03-04T05:06:08')
    volumes.put(path, 'Gone/Inside.txt', volumes.pattern(tag + 'i', 900), '2022-04-05T06:07:10')
    volumes.delete(path, 'Docs/Report %s.txt' % tag, 'Erased %s.bin' % tag)
    volumes.delete_tree(path, 'Gone')


def make_ntfs(path, size, sector_size, label, hidden, tag, mount_dir):
    """An NTFS volume by mkntfs, filled and then partly erased through
    ntfs-3g; when no FUSE mount can be made (outside CI) the files are
    written with ntfscp and nothing is erased."""
    with open(path, 'wb') as f:
        f.truncate(size)
    subprocess.run(['mkntfs', '-F', '-Q', '-q', '-s', str(sector_size), '-p', str(hidden), '-H', '16', '-S', '63',
                    '-L', label, path], check=True, capture_output=True)
    os.makedirs(mount_dir, exist_ok=True)
    mounted = subprocess.run(['ntfs-3g', path, mount_dir], capture_output=True, timeout=60).returncode == 0
    if not mounted:
        if IN_CI:
            raise AssertionError('ntfs-3g could not mount an NTFS image')
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(volumes.pattern(tag + 'k', 5000))
        subprocess.run(['ntfscp', '-f', path, f.name, 'kept.bin'], check=True, capture_output=True)
        os.unlink(f.name)
        return False
    try:
        os.mkdir(os.path.join(mount_dir, 'Docs'))
        for name, data in (('Docs/Report %s.txt' % tag, volumes.pattern(tag + 'r', 7000)),
                           ('Docs/kept.bin', volumes.pattern(tag + 'k', 3000)),
                           ('Erased %s.bin' % tag, volumes.pattern(tag + 'e', 20000))):
            with open(os.path.join(mount_dir, name), 'wb') as f:
                f.write(data)
        os.unlink(os.path.join(mount_dir, 'Docs/Report %s.txt' % tag))
        os.unlink(os.path.join(mount_dir, 'Erased %s.bin' % tag))
    finally:
        subprocess.run(['umount', mount_dir], check=True, capture_output=True)
    return True


def write_at(disk, offset, volume):
    """Copies `volume` into `disk` at byte `offset`, leaving runs of zeros
    as holes so that the disk image stays sparse."""
    with open(volume, 'rb') as src, open(disk, 'r+b') as dst:
        position = offset
        while True:
            block = src.read(1 << 16)
            if not block:
                break
            if block.count(0) != len(block):
                dst.seek(position)
                dst.write(block)
            position += len(block)


def blank_disk(path, size, sfdisk_script=None, sgdisk_args=None):
    """A sparse disk image of `size` bytes, partitioned by sfdisk or sgdisk
    when given their script or arguments."""
    if os.path.exists(path):
        os.unlink(path)
    with open(path, 'wb') as f:
        f.truncate(size)
    if sfdisk_script is not None:
        sfdisk(path, sfdisk_script)
    if sgdisk_args is not None:
        sgdisk(path, *sgdisk_args)
    return path


def sfdisk(disk, script):
    subprocess.run(['sfdisk', '-q', disk], input=script.encode(), check=True, capture_output=True)


def sfdisk_layout(disk):
    """Partition number -> (first sector, sectors), as sfdisk reads it."""
    dump = json.loads(subprocess.run(['sfdisk', '-J', disk], check=True, capture_output=True).stdout)
    out = {}
    for p in dump['partitiontable']['partitions']:
        number = int(re.search(r'(\d+)$', p['node']).group(1))
        out[number] = (p['start'], p['size'])
    return out


def sgdisk(target, *args):
    subprocess.run(['sgdisk'] + list(args) + [target], check=True, capture_output=True)


# --- loop devices -----------------------------------------------------------------

def loop_devices_usable():
    return os.geteuid() == 0 and shutil.which('losetup') is not None


def require_loop_devices():
    """In CI a missing loop device is a failure; elsewhere the test is
    skipped."""
    if loop_devices_usable():
        return
    if IN_CI:
        raise AssertionError('loop devices are needed (run as root with losetup)')
    raise unittest.SkipTest('needs root and losetup')


class Loop:
    def __init__(self, *args):
        self.device = subprocess.run(['losetup', '-f', '--show'] + list(args), check=True, capture_output=True,
                                     text=True).stdout.strip()

    def detach(self):
        if self.device:
            subprocess.run(['losetup', '-d', self.device], capture_output=True)
            self.device = None


@contextlib.contextmanager
def attached(*args):
    """A loop device made by losetup with `args`, detached when done."""
    loop = Loop(*args)
    try:
        yield loop.device
    finally:
        loop.detach()


# --- the disks --------------------------------------------------------------------

class Disks:
    """Disk images shared by the tests of one run: every volume also kept as
    a bare image to compare with."""

    def __init__(self, folder):
        self.dir = folder
        self.bare = {}      # (disk, number) -> bare volume image
        self.erased = {}    # (disk, number) -> whether files were erased on it

    def path(self, name):
        return os.path.join(self.dir, name)

    def fill(self, kind, disk, layout, sector_size, contents):
        """Makes the volume of each partition as a bare image and writes it
        into the disk where the partition begins. `contents`: partition
        number -> ('fat', FAT type, label, volume id, tag[, sectors per
        cluster]) or ('ntfs', label, tag)."""
        for number, content in contents.items():
            bare = self.path('%s-p%d.img' % (kind, number))
            first, sectors = layout[number]
            if content[0] == 'fat':
                make_fat(bare, content[1], sectors, sector_size, content[2], content[3], first, *content[4:])
                erased = True
            else:
                erased = make_ntfs(bare, sectors * sector_size, sector_size, content[1], first, content[2],
                                   self.path('mnt'))
            write_at(disk, first * sector_size, bare)
            self.bare[(kind, number)] = bare
            self.erased[(kind, number)] = erased
        return disk, layout

    def mbr(self):
        """Three primaries (FAT16, NTFS, FAT12) and an extended partition with
        two logicals (FAT32 and a Linux partition that holds nothing)."""
        disk = blank_disk(self.path('mbr.img'), 160 * MIB, sfdisk_script='label: dos\n'
                          'start=2048, size=40960, type=6\n'
                          'size=32768, type=7\n'
                          'size=8192, type=1\n'
                          'type=5\n'
                          'size=135168, type=c\n'
                          'size=8192, type=83\n')
        return self.fill('mbr', disk, sfdisk_layout(disk), 512, {
            1: ('fat', 16, 'PRIMARY1', '11110001', 'one'),
            2: ('ntfs', 'NTFS2', 'two'),
            3: ('fat', 12, 'SMALL3', '33330003', 'three'),
            5: ('fat', 32, 'LOGICAL5', '55550005', 'five', 1),
        })

    def gpt512(self):
        disk = blank_disk(self.path('gpt512.img'), 96 * MIB, sgdisk_args=(
            '-o', '-n', '1:2048:+70M', '-t', '1:0700', '-c', '1:Data one',
            '-n', '2:0:+16M', '-t', '2:0700', '-c', '2:Windows data',
            '-n', '3:0:+4M', '-t', '3:8300', '-c', '3:linux'))
        return self.fill('gpt512', disk, self.gpt_layout(disk, 512), 512, {
            1: ('fat', 32, 'GPTFAT32', '0a0b0c01', 'g1', 1),
            2: ('ntfs', 'GPTNTFS', 'g2'),
        })

    def gpt4096(self):
        """sgdisk writes a GPT for 4096-byte logical sectors only on a device
        that has them: a loop device with 4096-byte blocks."""
        require_loop_devices()
        disk = blank_disk(self.path('gpt4096.img'), 96 * MIB)
        with attached('-b', '4096', disk) as device:
            sgdisk(device, '-o', '-n', '1:256:+40M', '-t', '1:0700', '-c', '1:Big sectors',
                   '-n', '2:0:+24M', '-t', '2:0700', '-c', '2:NTFS big sectors')
        return self.fill('gpt4096', disk, self.gpt_layout(disk, 4096), 4096, {
            1: ('fat', 16, 'FOURK', '40964096', 'k1', 1),
            2: ('ntfs', 'FOURKNTFS', 'k2'),
        })

    def mbr4096(self):
        """An MBR in 4096-byte sectors, written by sfdisk on a loop device
        with 4096-byte blocks: a primary FAT16 volume and a logical one."""
        require_loop_devices()
        disk = blank_disk(self.path('mbr4096.img'), 96 * MIB)
        with attached('-b', '4096', disk) as device:
            sfdisk(device, 'label: dos\nstart=256, size=10240, type=6\ntype=5\nsize=8192, type=e\n')
            layout = sfdisk_layout(device)
        return self.fill('mbr4096', disk, layout, 4096, {
            1: ('fat', 16, 'MBRFOURK', '4096aaaa', 'm1', 1),
            5: ('fat', 16, 'LOGIFOURK', '4096bbbb', 'm5', 1),
        })

    @staticmethod
    def gpt_layout(disk, sector_size):
        """Partition number -> (first sector, sectors), read from the GPT
        header and entries as written."""
        with open(disk, 'rb') as f:
            f.seek(sector_size)
            header = f.read(92)
            entries_lba, count, size = struct.unpack_from('<QII', header, 0x48)
            f.seek(entries_lba * sector_size)
            array = f.read(count * size)
        out = {}
        for i in range(count):
            entry = array[i * size:(i + 1) * size]
            if entry[:16] == bytes(16):
                continue
            first, last = struct.unpack_from('<QQ', entry, 0x20)
            out[i + 1] = (first, last - first + 1)
        return out


# --- listing and recovery through a partition --------------------------------------

class SameAsBare:
    """Each partition against its volume as a bare image (mixed into the
    test cases of each kind of disk below; `kind` names the disk and the
    method of Disks that makes it)."""

    kind = None
    notes = []

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.disks = Disks(cls.dir)
        cls.disk, cls.layout = getattr(cls.disks, cls.kind)()
        cls.numbers = sorted(n for (kind, n) in cls.disks.bare if kind == cls.kind)

    def bare(self, number):
        return self.disks.bare[(self.kind, number)]

    def shown(self, number):
        """The operand that names partition `number` of the disk."""
        return '%s@%d' % (self.disk, number)

    def file_system(self, number):
        (entry,) = [p for p in self.tool.table(self.disk)['partitions'] if p['number'] == number]
        return entry['file_system']

    def partition_rows(self, sector_size, *fields):
        """Partition number -> its `fields` in the disk's table, which must
        be read in sectors of `sector_size` bytes."""
        table = self.tool.table(self.disk)
        self.assertEqual(table['sector_size'], sector_size)
        return {p['number']: tuple(p[field] for field in fields) for p in table['partitions']}

    def erased_files(self, number):
        """The erased files partition `number` lists (and the rows, to show
        on a failure)."""
        rows = self.listing(self.shown(number))
        return {r['path'] for r in rows if r['erased'] and not r['dir']}, rows

    def outcome(self, *args, image, shown):
        """Exit status, output and error text of a run, with the operand that
        names the volume written as VOLUME."""
        result = self.tool.run(*args)
        err = result.stderr.decode('utf-8', errors='replace').replace(shown, 'VOLUME')
        self.assertNotIn('Sanitizer', err)
        return result.returncode, result.stdout.decode('utf-8', errors='replace'), err

    def test_listing_equals_the_bare_volume(self):
        for number in self.numbers:
            bare = self.bare(number)
            expected = self.outcome('ls', '--json', '-R', bare, image=bare, shown=bare)
            for args in ([self.shown(number)], ['--partition', str(number), self.disk]):
                with self.subTest(partition=number, args=args):
                    got = self.outcome('ls', '--json', '-R', *args, image=self.disk, shown=self.shown(number))
                    self.assertEqual(got, expected)

    def test_fat_partitions_list_their_erased_files(self):
        for number in self.numbers:
            if not self.file_system(number).startswith('FAT'):
                continue
            with self.subTest(partition=number):
                erased, rows = self.erased_files(number)
                self.assertEqual(len([p for p in erased if p.startswith('Erased ')]), 1, rows)
                self.assertIn('Gone/Inside.txt', erased)

    def test_ntfs_partitions_list_their_erased_files(self):
        for number in self.numbers:
            if self.file_system(number) != 'NTFS' or not self.disks.erased[(self.kind, number)]:
                continue
            bare = self.tool.run('ls', '--json', '-R', self.bare(number))
            if bare.returncode != 0:
                # A build without NTFS listing: the partition fails exactly as
                # the bare volume does (the listing test above).
                continue
            with self.subTest(partition=number):
                erased, rows = self.erased_files(number)
                self.assertEqual(len([p for p in erased if p.startswith('Erased ')]), 1, rows)
                self.assertEqual(len([p for p in erased if p.startswith('Docs/Report ')]), 1, rows)

    def test_recovery_equals_the_bare_volume(self):
        for number in self.numbers:
            with self.subTest(partition=number):
                out = tempfile.mkdtemp(prefix='get-', dir=self.dir)
                bare = self.bare(number)
                expected = self.outcome('get', bare, '/', os.path.join(out, 'bare'), image=bare, shown=bare)
                shown = self.shown(number)
                got = self.outcome('get', shown, '/', os.path.join(out, 'part'), image=self.disk, shown=shown)
                self.assertEqual(got, expected)
                if expected[0] == 0:
                    self.assertEqual(tree_of(os.path.join(out, 'part')), tree_of(os.path.join(out, 'bare')))
                    self.assertTrue(tree_of(os.path.join(out, 'bare')))
                shutil.rmtree(out)

    def test_volume_record_equals_the_bare_volume(self):
        for number in self.numbers:
            with self.subTest(partition=number):
                bare = self.bare(number)
                shown = self.shown(number)
                self.assertEqual(self.outcome('info', '--json', shown, image=self.disk, shown=shown),
                                 self.outcome('info', '--json', bare, image=bare, shown=bare))

    def test_table_matches_the_partitioning_tool(self):
        table = self.tool.table(self.disk)
        self.assertEqual(table['table'], 'gpt' if self.kind.startswith('gpt') else 'mbr')
        self.assertEqual(table['notes'], self.notes)
        sector = table['sector_size']
        got = {p['number']: (p['start'], p['sectors']) for p in table['partitions']}
        self.assertEqual(got, self.layout)
        for p in table['partitions']:
            self.assertEqual(p['offset'], p['start'] * sector)
            self.assertFalse(p['truncated'])
            if not p['extended']:
                self.assertEqual(p['size'], p['sectors'] * sector)

    def test_several_volumes_need_a_number(self):
        for command in (['ls'], ['get', 'x', os.path.join(self.dir, 'never')], ['info']):
            args = [command[0], self.disk] + command[1:] if command[0] != 'info' else ['info', self.disk, 'x']
            with self.subTest(command=command[0]):
                line = self.assertOneLineFailure(self.tool.run(*args), r': %d partitions hold FAT, exFAT or NTFS '
                                                 r'volumes: ' % len(self.numbers))
                for number in self.numbers:
                    self.assertRegex(line, r'\b%d \((FAT|FAT32|NTFS)' % number)
                self.assertIn('@N or --partition N', line)
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'never')))


class Mbr(SameAsBare, DiskCase):
    kind = 'mbr'

    def test_table(self):
        rows = self.partition_rows(512, 'type', 'type_name', 'extended', 'file_system', 'label')
        self.assertEqual(rows, {
            1: ('0x06', 'FAT16', False, 'FAT', 'PRIMARY1'),
            2: ('0x07', 'NTFS or exFAT', False, 'NTFS', 'NTFS2'),
            3: ('0x01', 'FAT12', False, 'FAT', 'SMALL3'),
            4: ('0x05', 'Extended', True, None, None),
            5: ('0x0C', 'FAT32 (LBA)', False, 'FAT32', 'LOGICAL5'),
            6: ('0x83', 'Linux', False, None, None),
        })
        text = self.tool.run('info', self.disk).stdout.decode()
        self.assertIn('Partition table:      MBR', text)
        self.assertRegex(text, r'\n +5 +%d +135168 +69206016 +FAT32 \(LBA\) +FAT32 +LOGICAL5\n' % self.layout[5][0])

    def test_partition_errors(self):
        bare = self.bare(1)
        cases = [
            (['ls', self.disk + '@9'], r': there is no partition 9; the disk has partitions 1, 2, 3, 4, 5, 6$'),
            (['ls', self.disk + '@4'], r': partition 4 is an extended partition; its logical partitions are 5, 6$'),
            (['ls', self.disk + '@6'], r'mbr.img@6: not a FAT12, FAT16, FAT32, exFAT or NTFS volume$'),
            (['ls', '--partition', '2', self.disk + '@3'], r'name different partitions$'),
            (['ls', bare + '@1'], r'holds no partition table, so partition 1 cannot be read$'),
            (['ls', '--partition', '1', bare], r'holds no partition table, so partition 1 cannot be read$'),
            (['ls', '--partition', '0', self.disk], r"'0' is not a partition number"),
            (['ls', '--partition', 'x', self.disk], r"'x' is not a partition number"),
            (['ls', self.disk, '--partition'], r"needs a value N"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertOneLineFailure(self.tool.run(*args), pattern, statuses=(1, 2))

    def test_a_file_whose_name_ends_in_a_number_is_that_file(self):
        named = os.path.join(self.dir, 'volume@1')
        shutil.copyfile(self.bare(3), named)
        self.assertListsAs(named, self.bare(3))

    def test_one_fat_partition_is_chosen_without_a_number(self):
        disk = blank_disk(os.path.join(self.dir, 'single.img'), 32 * MIB,
                          sfdisk_script='label: dos\nstart=2048, size=8192, type=83\nsize=40960, type=e\n')
        write_at(disk, sfdisk_layout(disk)[2][0] * 512, self.bare(1))
        self.assertListsAs(disk, self.bare(1))
        out = tempfile.mkdtemp(prefix='single-', dir=self.dir)
        result = self.tool.run('get', disk, 'Gone/Inside.txt', os.path.join(out, 'inside'))
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(os.path.join(out, 'inside')), volumes.pattern('onei', 900))
        # The table is still what info shows without a number.
        self.assertEqual([p['number'] for p in self.tool.table(disk)['partitions']], [1, 2])

    def test_no_fat_partition(self):
        disk = blank_disk(os.path.join(self.dir, 'linux.img'), 8 * MIB,
                          sfdisk_script='label: dos\nstart=2048, size=4096, type=83\nsize=4096, type=82\n')
        result = self.tool.run('ls', disk)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), 'kestrova: %s: no partition holds a FAT, exFAT or NTFS volume '
                                                 '(partitions: 1 (Linux), 2 (Linux swap))\n' % disk)


class Gpt512(SameAsBare, DiskCase):
    kind = 'gpt512'

    def test_table(self):
        rows = self.partition_rows(512, 'type', 'type_name', 'name', 'file_system', 'label')
        basic = 'EBD0A0A2-B9E5-4433-87C0-68B6B72699C7'
        self.assertEqual(rows, {
            1: (basic, 'Microsoft basic data', 'Data one', 'FAT32', 'GPTFAT32'),
            2: (basic, 'Microsoft basic data', 'Windows data', 'NTFS', 'GPTNTFS'),
            3: ('0FC63DAF-8483-4772-8E79-3D69D8477DE4', 'Linux filesystem', 'linux', None, None),
        })
        text = self.tool.run('info', self.disk).stdout.decode()
        self.assertIn('Partition table:      GPT', text)
        self.assertIn('GPTFAT32  [Data one]', text)


class Gpt4096(SameAsBare, DiskCase):
    kind = 'gpt4096'

    def test_table(self):
        rows = self.partition_rows(4096, 'name', 'file_system', 'label')
        self.assertEqual(rows, {1: ('Big sectors', 'FAT', 'FOURK'), 2: ('NTFS big sectors', 'NTFS', 'FOURKNTFS')})
        (record,) = self.tool.json_lines('info', '--json', self.disk + '@1')
        self.assertEqual(record['bytes_per_sector'], 4096)


class Mbr4096(SameAsBare, DiskCase):
    kind = 'mbr4096'
    # An image file does not tell its sector size: the table says so.
    notes = ['No partition begins with a volume when the MBR is read in 512-byte sectors; it is read in '
             '4096-byte sectors.']

    def test_table(self):
        rows = self.partition_rows(4096, 'file_system', 'label')
        self.assertEqual(rows, {1: ('FAT', 'MBRFOURK'), 2: (None, None), 5: ('FAT', 'LOGIFOURK')})


# --- damaged and hostile tables --------------------------------------------------------

def patch(disk, offset, data):
    with open(disk, 'r+b') as f:
        f.seek(offset)
        f.write(data)


def mbr_entry(status, kind, first, count):
    return struct.pack('<B3sB3sII', status, b'\0\0\0', kind, b'\0\0\0', first, count)


def set_mbr_entry(disk, slot, entry, sector=0, sector_size=512):
    patch(disk, sector * sector_size + 0x1BE + 16 * slot, entry)


def ebr(logical=None, next_link=None):
    """An extended boot record: its logical partition (start relative to
    the record) and the link to the next record (relative to the extended
    partition)."""
    sector = bytearray(512)
    if logical:
        sector[0x1BE:0x1CE] = mbr_entry(0, logical[0], logical[1], logical[2])
    if next_link:
        sector[0x1CE:0x1DE] = mbr_entry(0, 0x05, next_link[0], next_link[1])
    sector[0x1FE:0x200] = b'\x55\xaa'
    return bytes(sector)


class Gpt:
    """The GPT of a disk image, to damage and re-seal."""

    def __init__(self, disk, sector_size=512, backup=False):
        self.disk = disk
        self.sector = sector_size
        size = os.path.getsize(disk)
        self.lba = size // sector_size - 1 if backup else 1
        with open(disk, 'rb') as f:
            f.seek(self.lba * sector_size)
            self.header = bytearray(f.read(sector_size))

    def field(self, fmt, offset, value):
        struct.pack_into(fmt, self.header, offset, value)

    def entries_place(self):
        lba, count, size = struct.unpack_from('<QII', self.header, 0x48)
        return lba * self.sector, count * size

    def array(self):
        offset, length = self.entries_place()
        with open(self.disk, 'rb') as f:
            f.seek(offset)
            return bytearray(f.read(length))

    def write_array(self, array):
        offset, _ = self.entries_place()
        patch(self.disk, offset, bytes(array))
        struct.pack_into('<I', self.header, 0x58, zlib.crc32(bytes(array)))

    def seal(self):
        """Recomputes the header checksum and writes the header back."""
        size = struct.unpack_from('<I', self.header, 0x0C)[0]
        struct.pack_into('<I', self.header, 0x10, 0)
        struct.pack_into('<I', self.header, 0x10, zlib.crc32(bytes(self.header[:size])))
        self.write()

    def write(self):
        patch(self.disk, self.lba * self.sector, bytes(self.header))


def mbr_slot(slot, *entry):
    """Damage: MBR slot `slot` (0 to 3) holds the entry (status, type,
    first sector, sectors)."""
    return lambda disk: set_mbr_entry(disk, slot, mbr_entry(*entry))


def patched(offset, data):
    """Damage: `data` written over the disk at byte `offset`."""
    return lambda disk: patch(disk, offset, data)


def gpt_header_field(fmt, offset, value, seal=True):
    """Damage: one field of the primary GPT header set to `value`, its
    checksum made to match again unless `seal` is off."""
    def damage(disk):
        gpt = Gpt(disk)
        gpt.field(fmt, offset, value)
        if seal:
            gpt.seal()
        else:
            gpt.write()
    return damage


def damage_both(disk, change):
    for backup in (False, True):
        gpt = Gpt(disk, backup=backup)
        change(gpt)
        gpt.seal()


class HostileTables(DiskCase):
    """Each case damages a copy of a small disk (an MBR one or a GPT one, a
    FAT volume in partition 1) and says what the tool must do: read the
    table with a note, read it from the backup, or stop with one line.
    Nothing may crash, hang or read outside the disk (the build runs with
    the address sanitizer)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.fat = os.path.join(cls.dir, 'fat.img')
        make_fat(cls.fat, 16, 16384, 512, 'HOSTILE', '0badf00d', 2048, 'h', 1)
        cls.expected = cls.tool.json_lines('ls', '--json', '-R', cls.fat)
        cls.mbr = blank_disk(os.path.join(cls.dir, 'mbr.img'), 16 * MIB, sfdisk_script=(
            'label: dos\nstart=2048, size=16384, type=6\nstart=20480, size=8192, type=5\n'))
        cls.gpt = blank_disk(os.path.join(cls.dir, 'gpt.img'), 16 * MIB, sgdisk_args=(
            '-o', '-n', '1:2048:+8M', '-t', '1:0700', '-n', '2:0:+2M', '-t', '2:8300'))
        for disk in (cls.mbr, cls.gpt):
            write_at(disk, 2048 * 512, cls.fat)

    def copy_of(self, base):
        path = os.path.join(self.dir, 'case.img')
        shutil.copyfile(base, path)
        return path

    # Each case: name, base disk, damage, and what info (the table) and
    # ls of the FAT partition must give. 'note' and 'error' are patterns.
    # Where the table is read and no choice is asked for ('ls_error'),
    # partition 1 lists exactly what the bare volume does.
    def cases(self):
        big = 0xFFFFFFFF

        def chain_loop_to_itself(d):
            patch(d, 20480 * 512, ebr((0x83, 2048, 1024), (0, 8192)))

        def chain_loop_back(d):
            patch(d, 20480 * 512, ebr((0x83, 64, 64), (256, 2048)))
            patch(d, (20480 + 256) * 512, ebr((0x83, 64, 64), (0, 2048)))

        def chain_long(d):
            set_mbr_entry(d, 1, mbr_entry(0, 0x05, 20480, 8192))
            for i in range(300):
                patch(d, (20480 + 16 * i) * 512, ebr((0x83, 1, 8), (16 * (i + 1), 16)))

        def chain_outside(d):
            patch(d, 20480 * 512, ebr((0x83, 64, 64), (100000, 16)))

        def gpt_entry(d, number, first, last):
            gpt = Gpt(d)
            array = gpt.array()
            offset = (number - 1) * 128
            array[offset:offset + 16] = bytes.fromhex('A2A0D0EBE5B9334487C068B6B72699C7')
            struct.pack_into('<QQ', array, offset + 0x20, first, last)
            gpt.write_array(array)
            gpt.seal()

        def gpt_many_entries(d):
            # 512 entries that all name the FAT volume: the array grows to
            # 64 KiB, still before the first partition.
            gpt = Gpt(d)
            gpt.field('<I', 0x50, 512)
            entry = bytearray(128)
            entry[0:16] = bytes.fromhex('A2A0D0EBE5B9334487C068B6B72699C7')
            struct.pack_into('<QQ', entry, 0x20, 2048, 2048 + 16384 - 1)
            gpt.write_array(bytes(entry) * 512)
            gpt.seal()

        return [
            ('GPT of 512 entries naming one volume', self.gpt, gpt_many_entries,
             {'note': r'Only the first 256 partitions are identified',
              'ls_error': r'256 of the first 256 partitions hold FAT, exFAT or NTFS volumes: 1 \(FAT, "HOSTILE"\), .* and 240 more; choose',
              'numbers': list(range(1, 513))}),
            ('MBR entry beyond the disk', self.mbr,
             mbr_slot(2, 0, 0x07, 900000, 2048),
             {'note': r'Partition 3 begins at sector 900000, beyond the end of the disk',
              'select': (3, r'partition 3 begins beyond the end of the disk$')}),
            ('MBR entry running past the end', self.mbr,
             mbr_slot(2, 0, 0x83, 30000, big),
             {'note': r'Partition 3 runs past the end of the disk; it is read up to the disk\'s end'}),
            ('MBR entry with every field at its largest', self.mbr,
             mbr_slot(2, 0x80, 0x0C, big, big),
             {'note': r'Partition 3 begins at sector 4294967295'}),
            ('MBR entries that overlap', self.mbr,
             mbr_slot(2, 0, 0x83, 4096, 2048),
             {'note': r'Partitions 1 and 3 overlap'}),
            ('two MBR entries for one FAT volume', self.mbr,
             mbr_slot(2, 0, 0x06, 2048, 16384),
             {'note': r'Partitions 1 and 3 overlap',
              'ls_error': r'2 partitions hold FAT, exFAT or NTFS volumes: 1 \(FAT, "HOSTILE"\), 3 \(FAT, "HOSTILE"\)'}),
            ('extended chain that points to itself', self.mbr, chain_loop_to_itself,
             {'note': r'The chain of logical partitions loops back to sector 20480'}),
            ('extended chain that loops back', self.mbr, chain_loop_back,
             {'note': r'The chain of logical partitions loops back to sector 20480',
              'numbers': [1, 2, 5, 6]}),
            ('extended chain of 300 links', self.mbr, chain_long,
             {'note': r'longer than 128 links', 'numbers': [1, 2] + list(range(5, 133))}),
            ('extended chain leaving the extended partition', self.mbr, chain_outside,
             {'note': r'links to a record outside the extended partition'}),
            ('extended partition beyond the disk', self.mbr,
             mbr_slot(1, 0, 0x0F, 4000000, 100),
             {'note': r'extended boot record at sector 4000000 cannot be read'}),
            ('GPT primary header checksum wrong', self.gpt,
             patched(512 + 0x10, b'\1\2\3\4'),
             {'note': r'primary GPT header is damaged \(the header\'s checksum does not match\); the backup header'}),
            ('GPT primary header wiped', self.gpt,
             patched(512, bytes(512)),
             {'note': r'primary GPT header is damaged \(no GPT header in sector 1\)'}),
            ('GPT primary entry array damaged', self.gpt,
             patched(1024 + 0x20, b'\xff' * 8),
             {'note': r'the entry array\'s checksum does not match\); the backup header'}),
            ('GPT entry count asking for a huge read', self.gpt,
             gpt_header_field('<I', 0x50, big),
             {'note': r'asks for 4294967295 entries of 128 bytes, more than 4 MiB\); the backup'}),
            ('GPT entry size asking for a huge read', self.gpt,
             gpt_header_field('<I', 0x54, 1 << 30),
             {'note': r'more than 4 MiB\); the backup'}),
            ('GPT entry size not a power of two', self.gpt,
             gpt_header_field('<I', 0x54, 200),
             {'note': r'entry size of 200 bytes'}),
            ('GPT header size larger than its sector', self.gpt,
             gpt_header_field('<I', 0x0C, 100000, seal=False),
             {'note': r'gives its size as 100000 bytes'}),
            ('GPT entry array beyond the disk', self.gpt,
             gpt_header_field('<Q', 0x48, 1 << 40),
             {'note': r'entry array named by the header lies beyond the end of the disk'}),
            ('GPT header claiming another sector', self.gpt,
             gpt_header_field('<Q', 0x18, 7),
             {'note': r'says it lies in sector 7'}),
            ('GPT both headers damaged', self.gpt,
             lambda d: damage_both(d, lambda g: g.field('<I', 0x50, big)),
             {'error': r': the GPT is damaged: primary header: the header asks for 4294967295 entries of 128 '
                       r'bytes, more than 4 MiB; backup header: the header asks for'}),
            ('GPT both checksums wrong', self.gpt,
             lambda d: (patch(d, 512 + 0x10, b'\0\0\0\0'), patch(d, 16 * MIB - 512 + 0x10, b'\0\0\0\0')),
             {'error': r': the GPT is damaged: primary header: the header\'s checksum does not match; '
                       r'backup header: the header\'s checksum does not match$'}),
            ('GPT entry beyond the disk', self.gpt,
             lambda d: gpt_entry(d, 3, 1 << 40, (1 << 40) + 100),
             {'note': r'Partition 3 begins at sector 1099511627776, beyond the end of the disk'}),
            ('GPT entry spanning every sector number', self.gpt,
             lambda d: gpt_entry(d, 3, 0, (1 << 64) - 1),
             {'note': r'Partitions 1 and 3 overlap'}),
            ('GPT entry that ends before it begins', self.gpt,
             lambda d: gpt_entry(d, 3, 5000, 4000),
             {'note': r'GPT entry 3 ends before it begins; it is left out'}),
            ('GPT disk cut short', self.gpt,
             lambda d: os.truncate(d, 2048 * 512 + 16384 * 512 - 4096),
             {'note': r'Partition 1 runs past the end of the disk'}),
        ]

    def test_cases(self):
        for name, base, damage, want in self.cases():
            with self.subTest(case=name):
                disk = self.copy_of(base)
                damage(disk)
                result = self.tool.run('info', '--json', disk)
                err = result.stderr.decode('utf-8', errors='replace')
                self.assertNotIn('Sanitizer', err)
                if 'error' in want:
                    self.assertOneLineFailure(result, r'case\.img' + want['error'])
                    self.assertOneLineFailure(self.tool.run('ls', disk), want['error'])
                    continue
                self.assertEqual(result.returncode, 0, result)
                table = json.loads(result.stdout)
                self.assertTrue(any(re.search(want['note'], n) for n in table['notes']), table['notes'])
                if 'numbers' in want:
                    self.assertEqual([p['number'] for p in table['partitions']], want['numbers'])
                text = self.tool.run('info', disk)
                self.assertEqual(text.returncode, 0, text)
                self.assertIn('Note: ', text.stdout.decode())
                if 'ls_error' in want:
                    self.assertOneLineFailure(self.tool.run('ls', '-R', disk), want['ls_error'])
                else:
                    self.assertEqual(self.listing(disk), self.expected)
                    self.assertEqual(self.listing(disk + '@1'), self.expected)
                if 'select' in want:
                    number, pattern = want['select']
                    self.assertOneLineFailure(self.tool.run('ls', '%s@%d' % (disk, number)), pattern)

    def test_a_damaged_table_is_never_written(self):
        disk = self.copy_of(self.gpt)
        patch(disk, 512 + 0x10, b'\1\2\3\4')
        before = hashlib.sha256(read(disk)).hexdigest()
        self.tool.run('ls', '-R', disk)
        self.tool.run('get', disk + '@1', '/', os.path.join(self.dir, 'out'))
        self.assertEqual(hashlib.sha256(read(disk)).hexdigest(), before)


# --- loop devices over whole disks --------------------------------------------------------

class WholeDiskDevices(DiskCase):
    """A whole-disk image attached with partition scanning (losetup -P):
    read as the disk's device with a partition number, and as the
    partition's own device."""

    @classmethod
    def setUpClass(cls):
        require_loop_devices()
        super().setUpClass()
        cls.disks = Disks(cls.dir)
        cls.loops = []
        try:
            cls.disk, _ = cls.disks.mbr()
            cls.disk4k, _ = cls.disks.gpt4096()
            cls.device = cls.attach('-r', '-P', cls.disk)
            cls.device4k = cls.attach('-r', '-P', '-b', '4096', cls.disk4k)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def attach(cls, *args):
        loop = Loop(*args)
        cls.loops.append(loop)
        if shutil.which('udevadm'):
            subprocess.run(['udevadm', 'settle'], capture_output=True)
        return loop.device

    @classmethod
    def tearDownClass(cls):
        for loop in getattr(cls, 'loops', []):
            loop.detach()
        super().tearDownClass()

    def partition_node(self, device, number):
        """The device of one partition: the node losetup -P made, or, where
        no device manager makes nodes (a container), one made here from the
        numbers the kernel gives it."""
        node = '%sp%d' % (device, number)
        if os.path.exists(node):
            return node
        sys_dev = '/sys/class/block/%sp%d/dev' % (os.path.basename(device), number)
        if not os.path.exists(sys_dev):
            # Some kernels leave the scan that -P asks for undone; partx
            # asks for the partitions one by one.
            subprocess.run(['partx', '-a', device], capture_output=True)
            if os.path.exists(node):
                return node
        if not os.path.exists(sys_dev):
            self.fail('losetup -P made no partition %d of %s' % (number, device))
        major, minor = (int(v) for v in read(sys_dev).decode().strip().split(':'))
        node = os.path.join(self.dir, '%sp%d' % (os.path.basename(device), number))
        if not os.path.exists(node):
            os.mknod(node, 0o600 | stat.S_IFBLK, os.makedev(major, minor))
        return node

    def test_disk_device_lists_each_fat_partition(self):
        for number in (1, 3, 5):
            with self.subTest(partition=number):
                self.assertListsAs('%s@%d' % (self.device, number), self.disks.bare[('mbr', number)])

    def test_partition_device(self):
        partition = self.partition_node(self.device, 5)
        self.assertListsAs(partition, self.disks.bare[('mbr', 5)])

    def test_table_of_the_device(self):
        table = self.tool.table(self.device)
        self.assertEqual(table['disk_size'], os.path.getsize(self.disk))
        self.assertEqual([p['number'] for p in table['partitions']], [1, 2, 3, 4, 5, 6])

    def test_device_with_4096_byte_sectors(self):
        table = self.tool.table(self.device4k)
        self.assertEqual(table['sector_size'], 4096)
        self.assertEqual(table['notes'], [])
        self.assertListsAs(self.device4k + '@1', self.disks.bare[('gpt4096', 1)])
        self.assertListsAs(self.partition_node(self.device4k, 1), self.disks.bare[('gpt4096', 1)])

    def test_recovery_from_the_disk_device(self):
        out = os.path.join(self.dir, 'out')
        result = self.tool.run('get', self.device + '@5', 'Gone', out)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(os.path.join(out, 'Gone', 'Inside.txt')), volumes.pattern('fivei', 900))


def main():
    global BINARY, WORK
    (BINARY, WORK), rest = volumes.folders_from_arguments('binary', 'work')
    return volumes.run_tests(rest)


if __name__ == '__main__':
    sys.exit(main())
