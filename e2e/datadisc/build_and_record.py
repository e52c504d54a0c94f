#!/usr/bin/python3
"""The data disc by script: discforge's document over the session bus (started by the bus from its
.service file), the layout built from TREE as a user builds it by hand, written into IMAGE and
recorded onto the first recorder.

    build_and_record.py TREE IMAGE

Every call goes through one GDBus connection: the document answers only the connection that
created it, and goes away when that connection closes. Exit status 0 when discforge answered that
it recorded; each call is printed as it is made."""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "Discforge.Document._1"
DISPATCH_METHOD_OR_GET = 1 | 2
DISPATCH_PROPERTYPUT = 4
# The date every record gets: 2024-02-29 12:00 local time, as an automation date.
FIXED_DATE = 45351.5
NORMAL_ENTRIES = ["Photos", "Ünïcødé", "empty.dat", "Empty folder"]
FIRST_ENTRY = "odd2049.bin"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def bus_daemon(member, args, reply):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", member, args,
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, -1, None).unpack()


# The bus starts the server from its .service file; the document then gives its well-known name
# up (the next creation starts another instance), so calls go to the server's unique name.
bus_daemon("StartServiceByName", GLib.Variant("(su)", (NAME, 0)), "(u)")
(SERVER,) = bus_daemon("GetNameOwner", GLib.Variant("(s)", (NAME,)), "(s)")


def wire(value):
    """A Python value as the automation link carries it."""
    if isinstance(value, GLib.Variant):
        return value
    if value is None:
        return GLib.Variant("av", [])
    if isinstance(value, bool):
        return GLib.Variant("b", value)
    if isinstance(value, int):
        return GLib.Variant("i", value)
    if isinstance(value, Obj):
        return GLib.Variant("o", value.path)
    return GLib.Variant("s", value)


class Obj:
    def __init__(self, path):
        self.path = path

    def _raw(self, member, args):
        # No time-out: a call may wait for the progress dialog's OK.
        return bus.call_sync(SERVER, self.path, NAME, member, args, None, Gio.DBusCallFlags.NONE, GLib.MAXINT, None)

    def call(self, member, *args, kind=DISPATCH_METHOD_OR_GET):
        print(f"{self.path} {member}{args!r}", flush=True)
        (ids,) = self._raw("GetIDsOfNames", GLib.Variant("(as)", ([member],))).unpack()
        if ids[0] < 0:
            raise SystemExit(f"no member {member}")
        inv = GLib.Variant("(iuav)", (ids[0], kind, [wire(a) for a in args]))
        result = self._raw("Invoke", inv).get_child_value(0).get_variant()
        if result.get_type_string() == "o":
            return Obj(result.get_string())
        return result.unpack()


def main():
    tree, image = sys.argv[1], sys.argv[2]
    doc = Obj("/")
    file_systems = doc.call("GetFileSystems")
    if not file_systems.call("SetDefaultFileSystemType", "Joliet"):
        raise SystemExit("Joliet refused")
    view = doc.call("GetDataObject")
    # The layout made before the default changed keeps its file system: it changes too.
    file_systems.call("SetCurrentFileSystemType", "Joliet")
    # Records dated by a date of the user's choice rather than the time of writing.
    joliet = file_systems.call("Item", "")
    joliet.call("SpecificDateType", 1, kind=DISPATCH_PROPERTYPUT)
    joliet.call("DateToUse", GLib.Variant("d", FIXED_DATE), kind=DISPATCH_PROPERTYPUT)
    priorities = view.call("GetPriorities")
    normal = priorities.call("ItemByPriorityID", 0)
    first = priorities.call("Add", "First", 1)
    for entry in NORMAL_ENTRIES:
        view.call("AddItems2", f"{tree}/{entry}", True, normal)
    view.call("AddItems2", f"{tree}/{FIRST_ENTRY}", True, first)
    doc.call("IsOptimizerDone", 60000)
    if not doc.call("CreateImage", image, None):
        raise SystemExit("no image")
    recorders = doc.call("GetRecorders")
    recorders.call("ScanBus")
    recorder = recorders.call("ItemByID", GLib.Variant("n", 0))
    if not doc.call("CreateCDFromDiscImage", image, recorder, None):
        raise SystemExit("not recorded")
    print("recorded", flush=True)


if __name__ == "__main__":
    main()
