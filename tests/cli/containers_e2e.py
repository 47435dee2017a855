"""End-to-end tests of the kestrova tool on disks held in containers, the
timeline body file and the evidence lists of a recovery.

The containers are made here by the real tools from the committed fixture
images: ewfacquire for EWF (one file and a set of segment files), qemu-img
for VHD, VHDX, VMDK and QCOW2, split for raw pieces. Whatever a container
gives must be what its raw original gives: the listing, the recovered files,
the volume record.

Usage: containers_e2e.py --binary PATH --source REPO --work DIR [unittest args]
"""

import hashlib
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import volumes  # noqa: E402

BINARY = None
SOURCE = None
WORK = None
RUN_TIMEOUT = 120


read = volumes.read


def scratch(name):
    return volumes.scratch(WORK, name)


def run(*args, cwd=None):
    subprocess.run(list(args), check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT)


def tools_present(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise unittest.SkipTest('not installed: ' + ', '.join(missing))


def unpack_fixture(kind, name, folder):
    """The committed fixture image NAME of KIND, unpacked into FOLDER, and
    its expected listing."""
    base = os.path.join(SOURCE, 'tests', 'fixtures', kind, name)
    image = os.path.join(folder, name + '.img')
    with lzma.open(base + '.img.xz') as packed, open(image, 'wb') as out:
        shutil.copyfileobj(packed, out)
    with open(base + '.expected.jsonl', encoding='utf-8') as f:
        expected = [json.loads(line) for line in f if line.strip()]
    return image, expected


def tree_of(root):
    """Every file below ROOT as relative path -> bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, root)] = read(path)
    return files


class Tool(volumes.Tool):
    def __init__(self, config_dir):
        # The container libraries keep some of their buffers to the end
        # when a read fails; those are theirs, not the tool's.
        super().__init__(BINARY, config_dir, RUN_TIMEOUT, {
            'LSAN_OPTIONS': 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                           'container_libraries.supp')})


class ContainerCase(volumes.ScratchCase):
    """A case with a scratch folder and a tool of its own."""

    new_folder = staticmethod(scratch)
    new_tool = Tool


def by_path(rows):
    """Rows sorted by path, with the find-data fields the expected listings
    hold (the damage ls adds is not among them)."""
    return sorted(({k: v for k, v in r.items() if k != 'damage'} for r in rows), key=lambda r: r['path'])



def vhd_checksum(data):
    return (~sum(data)) & 0xFFFFFFFF

def differencing_vhd(parent_path, child_path, parent_name):
    """A differencing VHD over PARENT that changes nothing: a footer, a
    dynamic header naming the parent, an empty block table."""
    with open(parent_path, 'rb') as f:
        f.seek(-512, 2)
        pfooter = f.read(512)
    assert pfooter[:8] == b'conectix'
    current_size = struct.unpack('>Q', pfooter[48:56])[0]
    parent_id = pfooter[68:84]
    block = 2 << 20
    entries = (current_size + block - 1) // block
    bat_offset = 512 + 1024
    bat_bytes = (entries * 4 + 511) // 512 * 512
    footer = bytearray(pfooter)
    footer[16:24] = struct.pack('>Q', 512)          # data offset: the dynamic header
    footer[60:64] = struct.pack('>I', 4)            # disk type: differencing
    footer[68:84] = bytes(range(1, 17))             # own unique id
    footer[64:68] = b'\0\0\0\0'
    footer[64:68] = struct.pack('>I', vhd_checksum(footer))
    header = bytearray(1024)
    header[0:8] = b'cxsparse'
    header[8:16] = struct.pack('>Q', 0xFFFFFFFFFFFFFFFF)
    header[16:24] = struct.pack('>Q', bat_offset)
    header[24:28] = struct.pack('>I', 0x00010000)
    header[28:32] = struct.pack('>I', entries)
    header[32:36] = struct.pack('>I', block)
    header[40:56] = parent_id
    header[56:60] = pfooter[24:28]                  # parent time stamp
    name = parent_name.encode('utf-16-be')
    header[64:64 + len(name)] = name
    # One locator: the relative Windows name, UTF-16LE, after the table.
    rel = ('.\\\\' + parent_name).encode('utf-16-le')
    loc_offset = bat_offset + bat_bytes
    header[576:600] = b'W2ru' + struct.pack('>IIIQ', 512, len(rel), 0, loc_offset)
    header[36:40] = struct.pack('>I', vhd_checksum(header))
    with open(child_path, 'wb') as f:
        f.write(footer)
        f.write(header)
        f.write(b'\xff' * (entries * 4) + b'\0' * (bat_bytes - entries * 4))
        f.write(rel + b'\0' * (512 - len(rel)))
        f.write(footer)


def make_differencing_vhd(folder):
    """qemu-img makes no differencing VHD: this one is written here, over
    the dynamic VHD that qemu-img made of the raw image."""
    run('qemu-img', 'convert', '-f', 'raw', '-O', 'vpc', 'raw.img', 'base.vhd', cwd=folder)
    differencing_vhd(os.path.join(folder, 'base.vhd'), os.path.join(folder, 'child.vhd'), 'base.vhd')


# The containers made of a raw image: name -> (commands in the folder with
# the raw image as 'raw.img', or functions of that folder; the file to name).
CONTAINERS = {
    'ewf': ([['ewfacquire', '-u', '-q', '-c', 'fast', '-C', 'CASE-7', '-E', 'EV-1', '-e', 'Ann Examiner',
              '-D', 'stick', '-N', 'notes', '-t', 'one', 'raw.img']], 'one.E01'),
    'ewf-segments': ([['ewfacquire', '-u', '-q', '-c', 'none', '-S', '1MiB', '-t', 'seg', 'raw.img']], 'seg.E01'),
    'vhd-dynamic': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vpc', 'raw.img', 'dyn.vhd']], 'dyn.vhd'),
    'vhd-fixed': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vpc', '-o', 'subformat=fixed', 'raw.img',
                    'fixed.vhd']], 'fixed.vhd'),
    'vhd-differencing': ([make_differencing_vhd], 'child.vhd'),
    'vhdx': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vhdx', 'raw.img', 'disk.vhdx']], 'disk.vhdx'),
    'vmdk-sparse': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vmdk', 'raw.img', 'mono.vmdk']], 'mono.vmdk'),
    'vmdk-split-sparse': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vmdk', '-o',
                            'subformat=twoGbMaxExtentSparse', 'raw.img', 'split.vmdk']], 'split.vmdk'),
    'vmdk-flat': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vmdk', '-o', 'subformat=monolithicFlat',
                    'raw.img', 'flat.vmdk']], 'flat.vmdk'),
    'vmdk-split-flat': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'vmdk', '-o', 'subformat=twoGbMaxExtentFlat',
                          'raw.img', 'splitflat.vmdk']], 'splitflat.vmdk'),
    'qcow2': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'qcow2', 'raw.img', 'disk.qcow2']], 'disk.qcow2'),
    'qcow2-compressed': ([['qemu-img', 'convert', '-c', '-f', 'raw', '-O', 'qcow2', 'raw.img', 'comp.qcow2']],
                         'comp.qcow2'),
    'qcow2-backing': ([['qemu-img', 'convert', '-f', 'raw', '-O', 'qcow2', 'raw.img', 'base.qcow2'],
                       ['qemu-img', 'create', '-f', 'qcow2', '-b', 'base.qcow2', '-F', 'qcow2', 'top.qcow2']],
                      'top.qcow2'),
    'split-digits': ([['split', '-b', '4M', '-d', '-a', '3', '--numeric-suffixes=1', 'raw.img', 'pieces.']],
                     'pieces.001'),
    'split-letters': ([['split', '-b', '4M', 'raw.img', 'parts.']], 'parts.aa'),
}


def make_containers(folder, raw):
    """Every container of CONTAINERS, each in a folder of its own beside a
    copy of RAW. Returns name -> path of the file to name."""
    made = {}
    for name, (commands, target) in CONTAINERS.items():
        where = os.path.join(folder, name)
        os.makedirs(where)
        os.link(raw, os.path.join(where, 'raw.img'))
        for command in commands:
            if callable(command):
                command(where)
            else:
                run(*command, cwd=where)
        os.unlink(os.path.join(where, 'raw.img'))
        made[name] = os.path.join(where, target)
    return made


class Containers(ContainerCase):
    """A FAT32 volume and an NTFS volume, and a whole disk holding the FAT
    volume, in every container: each lists, recovers and describes itself
    exactly as its raw original."""

    @classmethod
    def setUpClass(cls):
        tools_present('ewfacquire', 'qemu-img', 'split', 'sfdisk')
        super().setUpClass()
        cls.raw, cls.expected = unpack_fixture('fat', 'fat32', cls.dir)
        cls.made = make_containers(os.path.join(cls.dir, 'fat32'), cls.raw)
        cls.raw_ntfs, cls.expected_ntfs = unpack_fixture('ntfs', 'ntfs_basic', cls.dir)
        cls.ntfs = {}
        for name in ('ewf', 'vhdx', 'qcow2'):
            where = os.path.join(cls.dir, 'ntfs-' + name)
            os.makedirs(where)
            os.link(cls.raw_ntfs, os.path.join(where, 'raw.img'))
            commands, target = CONTAINERS[name]
            for command in commands:
                run(*command, cwd=where)
            cls.ntfs[name] = os.path.join(where, target)
        # A whole disk: an MBR with the FAT32 volume in partition 1.
        cls.disk = os.path.join(cls.dir, 'disk.img')
        volume = read(cls.raw)
        with open(cls.disk, 'wb') as f:
            f.truncate(1 << 20)
            f.seek(1 << 20)
            f.write(volume)
            f.write(bytes(1 << 20))
        subprocess.run(['sfdisk', '--no-reread', '--no-tell-kernel', '-q', cls.disk],
                       input=b'label: dos\nstart=2048, size=%d, type=c\n' % (len(volume) // 512),
                       check=True, capture_output=True)
        where = os.path.join(cls.dir, 'disk')
        os.makedirs(where)
        run('qemu-img', 'convert', '-f', 'raw', '-O', 'vhdx', cls.disk, os.path.join(where, 'disk.vhdx'))
        run('ewfacquire', '-u', '-q', '-c', 'fast', '-C', 'DISK-1', '-t', os.path.join(where, 'disk'), cls.disk)
        cls.disks = {'vhdx': os.path.join(where, 'disk.vhdx'), 'ewf': os.path.join(where, 'disk.E01')}

    def test_the_segments_are_many(self):
        self.assertGreater(len([n for n in os.listdir(os.path.dirname(self.made['ewf-segments']))
                                if re.match(r'seg\.E\d\d$', n)]), 10)
        self.assertEqual(len(os.listdir(os.path.dirname(self.made['split-letters']))), 9)

    def test_listing_equals_the_raw_listing(self):
        for name, path in sorted(self.made.items()):
            with self.subTest(container=name):
                self.assertEqual(by_path(self.tool.json_lines('ls', '--json', '-R', path)), by_path(self.expected))
        for name, path in sorted(self.ntfs.items()):
            with self.subTest(container='ntfs-' + name):
                self.assertEqual(by_path(self.tool.json_lines('ls', '--json', '-R', path)),
                                 by_path(self.expected_ntfs))

    def test_recovery_equals_the_raw_recovery(self):
        for raw, made in ((self.raw, self.made), (self.raw_ntfs, self.ntfs)):
            # The same files, and the same failures (a name too long for
            # this file system) as the raw original gives.
            want_dir = tempfile.mkdtemp(dir=self.dir)
            want_result = self.tool.run('get', raw, '/', want_dir)
            want = tree_of(want_dir)
            self.assertGreater(len(want), 5)
            for name, path in sorted(made.items()):
                with self.subTest(container=name, volume=os.path.basename(raw)):
                    out = tempfile.mkdtemp(dir=self.dir)
                    result = self.tool.run('get', path, '/', out)
                    self.assertEqual(result.returncode, want_result.returncode, result)
                    self.assertEqual(result.stderr.replace(out.encode(), b'OUT'),
                                     want_result.stderr.replace(want_dir.encode(), b'OUT'))
                    self.assertEqual(tree_of(out), want)

    def test_volume_record_equals_the_raw_one_under_the_container(self):
        (raw,) = self.tool.json_lines('info', '--json', self.raw)
        for name, path in sorted(self.made.items()):
            with self.subTest(container=name):
                (record,) = self.tool.json_lines('info', '--json', path)
                container = record.pop('container')
                self.assertEqual(record, raw)
                # VHD rounds the disk up to whole cylinders.
                if name.startswith('vhd-'):
                    self.assertGreaterEqual(container['media_size'], os.path.getsize(self.raw))
                else:
                    self.assertEqual(container['media_size'], os.path.getsize(self.raw))
                self.assertEqual(container['files'][0], path)

    def test_ewf_acquisition_record(self):
        (record,) = self.tool.json_lines('info', '--json', self.made['ewf'])
        c = record['container']
        self.assertEqual(c['format'], 'EWF')
        self.assertRegex(c['detail'], r'^EnCase \d, 1 segment file$')
        self.assertEqual((c['case_number'], c['evidence_number'], c['examiner'], c['description'], c['notes']),
                         ('CASE-7', 'EV-1', 'Ann Examiner', 'stick', 'notes'))
        self.assertEqual(c['stored_md5'], hashlib.md5(read(self.raw)).hexdigest())
        text = self.tool.run('info', self.made['ewf']).stdout.decode()
        lines = text.splitlines()
        self.assertRegex(lines[0], r'^Container: +EWF \(EnCase \d, 1 segment file\)$')
        self.assertIn('Case number:          CASE-7', lines)
        self.assertIn('Examiner:             Ann Examiner', lines)
        self.assertIn('Stored MD5:           ' + c['stored_md5'], lines)
        # The container's lines stand above the volume's.
        self.assertLess(lines.index('Examiner:             Ann Examiner'),
                        [i for i, l in enumerate(lines) if l.startswith('File system:')][0])
        (segments,) = self.tool.json_lines('info', '--json', self.made['ewf-segments'])
        self.assertGreater(len(segments['container']['files']), 10)

    def test_container_formats_are_named(self):
        expected = {'vhd-dynamic': ('VHD', 'dynamic'), 'vhd-fixed': ('VHD', 'fixed'), 'vhdx': ('VHDX', 'dynamic'),
                    'vhd-differencing': ('VHD', 'differencing, parent base.vhd'),
                    'qcow2': ('QCOW2', 'version 3, no backing file'),
                    'qcow2-backing': ('QCOW2', 'version 3, backing file base.qcow2'),
                    'split-letters': ('split raw', '9 pieces'), 'vmdk-flat': ('VMDK', '1 extent')}
        for name, (format_name, detail) in expected.items():
            with self.subTest(container=name):
                (record,) = self.tool.json_lines('info', '--json', self.made[name])
                self.assertEqual((record['container']['format'], record['container']['detail']), (format_name, detail))

    def test_whole_disk_in_a_container(self):
        (table,) = self.tool.json_lines('info', '--json', self.disk)
        for name, path in self.disks.items():
            with self.subTest(container=name):
                (record,) = self.tool.json_lines('info', '--json', path)
                self.assertIn('container', record)
                self.assertEqual({k: v for k, v in record.items() if k != 'container'}, table)
                self.assertEqual(by_path(self.tool.json_lines('ls', '--json', '-R', path + '@1')),
                                 by_path(self.expected))
                self.assertEqual(by_path(self.tool.json_lines('ls', '--json', '-R', '--partition', '1', path)),
                                 by_path(self.expected))


class DamagedContainers(ContainerCase):
    """Containers that are damaged, cut short, encrypted or missing a file:
    one clear line each, never a crash."""

    @classmethod
    def setUpClass(cls):
        tools_present('ewfacquire', 'qemu-img', 'split')
        super().setUpClass()
        cls.raw, _ = unpack_fixture('fat', 'fat32', cls.dir)
        names = ('ewf-segments', 'vhdx', 'qcow2', 'vmdk-split-sparse', 'split-digits', 'vhd-differencing',
                 'qcow2-backing')
        cls.made = {n: p for n, p in make_containers(os.path.join(cls.dir, 'made'), cls.raw).items() if n in names}

    def damaged_copy(self, name, change):
        """A copy of container NAME's folder, changed by CHANGE(folder)."""
        source = os.path.dirname(self.made[name])
        copy = tempfile.mkdtemp(dir=self.dir)
        for entry in os.listdir(source):
            shutil.copy(os.path.join(source, entry), copy)
        change(copy)
        return os.path.join(copy, os.path.basename(self.made[name]))

    def test_cases(self):
        def remove(name):
            return lambda folder: os.unlink(os.path.join(folder, name))

        def cut(name, keep):
            def change(folder):
                path = os.path.join(folder, name)
                size = os.path.getsize(path)
                os.truncate(path, keep if keep >= 0 else size + keep)
            return change

        def patch(name, offset, data):
            def change(folder):
                with open(os.path.join(folder, name), 'r+b') as f:
                    f.seek(offset)
                    f.write(data)
            return change

        last_segment = sorted(n for n in os.listdir(os.path.dirname(self.made['ewf-segments']))
                              if n.startswith('seg.E'))[-1]
        cases = [
            ('missing middle segment', 'ewf-segments', remove('seg.E05'), r'seg\.E01: .*segment file seg\.E05 is missing'),
            ('missing last segment', 'ewf-segments', remove(last_segment),
             r'segment file %s is missing' % re.escape(last_segment)),
            ('cut-short last segment', 'ewf-segments', cut(last_segment, 2000), r'damaged or cut short'),
            ('cut-short VHDX', 'vhdx', cut('disk.vhdx', 200000), r'disk\.vhdx: a VHD or VHDX image that is damaged or cut short'),
            ('VHDX without its headers', 'vhdx', patch('disk.vhdx', 65536, bytes(8192)),
             r'disk\.vhdx: a VHD or VHDX image that is damaged or cut short'),
            ('bad QCOW2 version', 'qcow2', patch('disk.qcow2', 4, b'\0\0\0\x09'),
             r'disk\.qcow2: a QCOW image whose header is damaged \(unsupported format version'),
            ('QCOW2 whose data is cut off', 'qcow2', cut('disk.qcow2', -150000),
             r'disk\.qcow2: a QCOW image that is damaged or cut short \(a data cluster lies beyond'),
            ('missing VMDK extent', 'vmdk-split-sparse', remove('split-s001.vmdk'),
             r'the extent file split-s001\.vmdk is missing beside it'),
            ('missing VHD parent', 'vhd-differencing', remove('base.vhd'),
             r'child\.vhd: a differencing disk whose parent base\.vhd is missing beside it'),
            ('missing QCOW2 backing file', 'qcow2-backing', remove('base.qcow2'),
             r'top\.qcow2: its backing file base\.qcow2 is missing beside it'),
            ('later piece named', 'split-digits', lambda folder: None, None),
        ]
        for title, name, change, pattern in cases:
            with self.subTest(case=title):
                path = self.damaged_copy(name, change)
                if pattern is None:
                    path = path[:-3] + '003'
                    pattern = r'pieces\.003: a piece of the split image .*pieces\.001; name its first piece'
                result = self.tool.run('ls', '-R', path)
                self.assertOneErrorLine(result, pattern)

    def test_encrypted_qcow2(self):
        path = os.path.join(self.dir, 'locked.qcow2')
        # qemu-img measures its key derivation for iter-time milliseconds; on
        # a loaded machine 10 ms can give fewer rounds than LUKS accepts.
        run('qemu-img', 'convert', '--object', 'secret,id=sec0,data=k3y', '-f', 'raw', '-O', 'qcow2',
            '-o', 'encrypt.format=luks,encrypt.key-secret=sec0,encrypt.iter-time=200', self.raw, path)
        self.assertOneErrorLine(self.tool.run('ls', path), r'locked\.qcow2: an encrypted QCOW image')

    def test_ewf2_is_named_not_misread(self):
        path = os.path.join(self.dir, 'new.Ex01')
        with open(path, 'wb') as f:
            f.write(b'EVF2\r\n\x81\x00' + bytes(4096))
        self.assertOneErrorLine(self.tool.run('ls', path), r'an EWF2 \(Ex01\) image')


class Timeline(ContainerCase):
    """The body file of a fixture, read back by mactime."""

    @classmethod
    def setUpClass(cls):
        tools_present('mactime')
        super().setUpClass()
        cls.raw, cls.expected = unpack_fixture('fat', 'fat32', cls.dir)

    def test_body_file_lines(self):
        result = self.tool.run('ls', '-R', '--bodyfile', self.raw)
        self.assertEqual(result.returncode, 0, result)
        lines = result.stdout.decode('utf-8').splitlines()
        # The volume's items, and the folder of files found by content.
        self.assertEqual(len(lines), len(self.expected) + 1)
        rows = {}
        for line in lines:
            fields = line.split('|')
            self.assertEqual(len(fields), 11, line)
            rows[fields[1]] = fields
        self.assertIn('/' + volumes.FOUND_FOLDER + ' (deleted)', rows)
        for item in self.expected:
            name = '/' + item['path'] + (' (deleted)' if item['erased'] else '')
            self.assertIn(name, rows)
            md5, _, inode, mode, uid, gid, size, atime, mtime, ctime, crtime = rows[name]
            self.assertEqual(mode, 'd/drwxrwxrwx' if item['dir'] else 'r/rrwxrwxrwx')
            self.assertEqual(int(size), item['size'])
            for value, text in ((mtime, item['modified']), (crtime, item['created']), (atime, item['accessed'])):
                if text is None:
                    self.assertEqual(value, '0')
                else:
                    self.assertEqual(subprocess.run(['date', '-u', '-d', '@' + value, '+%Y-%m-%dT%H:%M:%S'],
                                                    capture_output=True, text=True).stdout.strip(), text)
            self.assertEqual((md5, inode, uid, gid, ctime), ('0', '0', '0', '0', '0'))

    def test_mactime_reads_it(self):
        body = os.path.join(self.dir, 'body.txt')
        with open(body, 'wb') as f:
            f.write(self.tool.run('ls', '-R', '--bodyfile', self.raw).stdout)
        result = subprocess.run(['mactime', '-b', body, '-z', 'UTC', '-d', '-y'], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, '')
        rows = [line.split(',') for line in result.stdout.splitlines()[1:]]
        # Each erased file: its write time, with the mark of the erased.
        for item in self.expected:
            if item['dir'] or not item['erased']:
                continue
            when = item['modified'].replace('T', ' ')
            marks = [r for r in rows if r[-1] == '"/%s (deleted)"' % item['path'] and 'm' in r[2]]
            self.assertEqual(len(marks), 1, item['path'])
            self.assertTrue(marks[0][0].replace('T', ' ').startswith(when), (marks[0], when))


class Evidence(ContainerCase):
    """get --hash: the manifest that sha256sum/md5sum -c accepts and the
    JSON records beside the recovered files."""

    @classmethod
    def setUpClass(cls):
        tools_present('sha256sum', 'md5sum', 'qemu-img')
        super().setUpClass()
        cls.raw, cls.expected = unpack_fixture('fat', 'fat32', cls.dir)
        with open(os.path.join(SOURCE, 'tests', 'fixtures', 'fat', 'fat32.manifest.json'), encoding='utf-8') as f:
            cls.manifest = json.load(f)
        cls.names, _ = unpack_fixture('fat', 'hostile_names', cls.dir)

    def records(self, path):
        with open(path, encoding='utf-8') as f:
            return [json.loads(line) for line in f]

    def test_manifests_check_and_records_describe_the_files(self):
        # The condition of each erased file as `ls --condition` gives it.
        conditions = {r['path']: r['condition'] for r in self.tool.json_lines('ls', '-R', '--json', '--condition',
                                                                               self.raw)}
        self.assertIn('good', conditions.values())
        for algorithm, checker in (('sha256', 'sha256sum'), ('md5', 'md5sum')):
            with self.subTest(algorithm=algorithm):
                out = tempfile.mkdtemp(dir=self.dir)
                result = self.tool.run('get', '--hash', algorithm, self.raw, '/', out)
                self.assertEqual(result.returncode, 0, result)
                manifest = os.path.join(out, 'kestrova.' + algorithm)
                self.assertEqual(result.stdout.decode(), 'evidence: %s, %s.jsonl\n' % (manifest, manifest))
                check = subprocess.run([checker, '--strict', '-c', 'kestrova.' + algorithm], cwd=out,
                                       capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                records = self.records(manifest + '.jsonl')
                files = sorted(r['path'] for r in self.expected if not r['dir'])
                self.assertEqual(sorted(r['path'] for r in records), files)
                listed = {r['path']: r for r in self.expected}
                for record in records:
                    data = read(os.path.join(out, record['file']))
                    self.assertEqual(record[algorithm], hashlib.new(algorithm, data).hexdigest())
                    row = listed[record['path']]
                    self.assertEqual((record['size'], record['written'], record['complete']),
                                     (row['size'], len(data), True))
                    self.assertEqual((record['created'], record['modified'], record['accessed']),
                                     (row['created'], row['modified'], row['accessed']))
                    self.assertEqual(record['damage'], 0)
                    self.assertEqual(record['condition'], conditions[record['path']], record['path'])

    def test_one_file_and_names_that_need_escaping(self):
        out = tempfile.mkdtemp(dir=self.dir)
        result = self.tool.run('get', '--hash', 'sha256', self.raw, 'Draft.txt', out + '/')
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(os.path.join(out, 'kestrova.sha256')).decode(),
                         hashlib.sha256(read(os.path.join(out, 'Draft.txt'))).hexdigest() + '  Draft.txt\n')
        # A second run keeps the first lists and writes the next names.
        result = self.tool.run('get', '--force', '--hash', 'sha256', self.raw, 'Draft.txt', out + '/')
        self.assertEqual(result.returncode, 0, result)
        self.assertTrue(os.path.exists(os.path.join(out, 'kestrova.sha256')))
        # Names from the volume, with the characters a Windows name cannot
        # hold, as written; the checker accepts every line.
        out = tempfile.mkdtemp(dir=self.dir)
        result = self.tool.run('get', '--hash', 'sha256', self.names, '/', out)
        check = subprocess.run(['sha256sum', '--strict', '-c', 'kestrova.sha256'], cwd=out, capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        written = sorted(r['file'] for r in self.records(os.path.join(out, 'kestrova.sha256.jsonl')))
        on_disk = sorted(p for p in tree_of(out) if not p.startswith('kestrova.sha256'))
        self.assertEqual(written, on_disk)

    def test_a_list_never_takes_a_recovered_name(self):
        # A volume whose root holds an erased kestrova.sha256 of its own.
        image = os.path.join(self.dir, 'taken.img')
        run('mkfs.fat', '-C', image, '2048')
        names = (('kestrova.sha256', b'from the volume\n'), ('other.txt', b'other\n'))
        for name, data in names:
            source = os.path.join(self.dir, name)
            with open(source, 'wb') as f:
                f.write(data)
            run('mcopy', '-i', image, source, '::/' + name)
        for name, _ in names:
            run('mdel', '-i', image, '::/' + name)
        out = tempfile.mkdtemp(dir=self.dir)
        result = self.tool.run('get', '--hash', 'sha256', image, '/', out)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(read(os.path.join(out, 'kestrova.sha256')), b'from the volume\n')
        check = subprocess.run(['sha256sum', '--strict', '-c', 'kestrova-2.sha256'], cwd=out, capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn('kestrova.sha256: OK', check.stdout)

    def test_a_file_read_partly_is_marked(self):
        # An EWF image whose chunk under one file fails its checksum: the
        # file is written with zeros for what could not be read, and marked.
        tools_present('ewfacquire')
        where = tempfile.mkdtemp(dir=self.dir)
        raw = os.path.join(where, 'raw.img')
        shutil.copy(self.raw, raw)
        run('ewfacquire', '-u', '-q', '-c', 'none', '-t', os.path.join(where, 'bad'), raw)
        item = next(i for i in self.manifest['items'] if i['path'] == 'Draft.txt')
        offset = (self.manifest['volume']['first_data_sector'] + item['entry']['start_cluster'] - 2) * 512
        ewf = os.path.join(where, 'bad.E01')
        data = bytearray(read(ewf))
        marker = read(raw)[offset:offset + 64]
        at = data.find(marker)
        self.assertGreater(at, 0)
        data[at + 100] ^= 0xFF
        with open(ewf, 'wb') as f:
            f.write(data)
        out = tempfile.mkdtemp(dir=self.dir)
        result = self.tool.run('get', '--hash', 'sha256', ewf, 'Draft.txt', out + '/')
        self.assertEqual(result.returncode, 0, result)
        (record,) = self.records(os.path.join(out, 'kestrova.sha256.jsonl'))
        self.assertEqual((record['path'], record['complete'], record['written']), ('Draft.txt', False, item['size']))
        self.assertEqual(read(os.path.join(out, 'Draft.txt')), bytes(item['size']))
        # The same file from the raw image is whole.
        out = tempfile.mkdtemp(dir=self.dir)
        self.assertEqual(self.tool.run('get', '--hash', 'sha256', raw, 'Draft.txt', out + '/').returncode, 0)
        (record,) = self.records(os.path.join(out, 'kestrova.sha256.jsonl'))
        self.assertTrue(record['complete'])
        self.assertEqual(record['sha256'], hashlib.sha256(read(os.path.join(out, 'Draft.txt'))).hexdigest())


def main():
    global BINARY, SOURCE, WORK
    (BINARY, SOURCE, WORK), rest = volumes.folders_from_arguments('binary', 'source', 'work')
    return volumes.run_tests(rest)


if __name__ == '__main__':
    sys.exit(main())
