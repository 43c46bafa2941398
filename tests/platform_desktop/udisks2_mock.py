'''A udisks2 service for python-dbusmock: drives and block devices from the parameters.

Parameters (JSON):
  drives: [{"name", "ejectable", "canPowerOff", "ejectError", "powerOffError"}]
  blocks: [{"name", "drive" (a drive name, or "" for none), "mountPoints": [text],
            "unmountError"}]
A non-empty error text makes that method fail with it. Every successful Unmount, Eject and
PowerOff is recorded as "<method> <name>", in call order; the mock method Events returns them.
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

BLOCK_IFACE = 'org.freedesktop.UDisks2.Block'
FILESYSTEM_IFACE = 'org.freedesktop.UDisks2.Filesystem'
DRIVE_IFACE = 'org.freedesktop.UDisks2.Drive'

EVENTS = []


def _failing_or_recording(method, name, error):
    def run(self, options):
        # pylint: disable=unused-argument
        if error:
            raise dbus.exceptions.DBusException(error, name='org.freedesktop.UDisks2.Error.Failed')
        EVENTS.append(f'{method} {name}')
        if method == 'Unmount':
            self.props[FILESYSTEM_IFACE]['MountPoints'] = dbus.Array([], signature='ay')
    return run


def load(mock, parameters):
    mock.AddMethod(mockobject.MOCK_IFACE, 'Events', '', 'as', lambda self: dbus.Array(EVENTS, signature='s'))

    for drive in parameters.get('drives', []):
        name = drive['name']
        path = f'{MAIN_OBJ}/drives/{name}'
        mock.AddObject(path, DRIVE_IFACE, {
            'Ejectable': dbus.Boolean(drive.get('ejectable', False)),
            'CanPowerOff': dbus.Boolean(drive.get('canPowerOff', False)),
        }, [])
        mockobject.objects[path].AddMethods(DRIVE_IFACE, [
            ('Eject', 'a{sv}', '', _failing_or_recording('Eject', name, drive.get('ejectError', ''))),
            ('PowerOff', 'a{sv}', '', _failing_or_recording('PowerOff', name, drive.get('powerOffError', ''))),
        ])

    for block in parameters.get('blocks', []):
        name = block['name']
        path = f'{MAIN_OBJ}/block_devices/{name}'
        drive = block.get('drive', '')
        mock.AddObject(path, BLOCK_IFACE, {
            'Device': dbus.ByteArray(f'/dev/{name}\0'.encode()),
            'Drive': dbus.ObjectPath(f'{MAIN_OBJ}/drives/{drive}' if drive else '/'),
        }, [])
        points = [dbus.ByteArray(p.encode() + b'\0') for p in block.get('mountPoints', [])]
        obj = mockobject.objects[path]
        obj.AddProperties(FILESYSTEM_IFACE, {'MountPoints': dbus.Array(points, signature='ay')})
        obj.AddMethods(FILESYSTEM_IFACE, [
            ('Unmount', 'a{sv}', '', _failing_or_recording('Unmount', name, block.get('unmountError', ''))),
        ])
