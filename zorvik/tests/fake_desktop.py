"""A notification server and a file manager on the session bus, for the windows test.

Owns org.freedesktop.Notifications and org.freedesktop.FileManager1, writes every call it gets as one
JSON line to RECORD, and clicks a notification's first action at once, as a user would.
Usage: /usr/bin/python3 fake_desktop.py RECORD
"""

import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

record = open(sys.argv[1], "a", buffering=1)
next_id = [0]


def on_call(conn, sender, path, interface, method, params, invocation):
    args = params.unpack()
    record.write(json.dumps({"method": method, "args": args}) + "\n")
    if method == "Notify":
        next_id[0] += 1
        nid = next_id[0]
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        actions = args[5]
        if actions:
            def click():
                conn.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 "ActionInvoked", GLib.Variant("(us)", (nid, actions[0])))
                return False
            GLib.timeout_add(200, click)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "test", "1", "1.2")))
    else:
        invocation.return_value(None)


def main():
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call)
    bus.register_object("/org/freedesktop/FileManager1", info.interfaces[1], on_call)
    loop = GLib.MainLoop()
    owned = []
    for name in ("org.freedesktop.Notifications", "org.freedesktop.FileManager1"):
        owned.append(Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE,
                                                    lambda *a: record.write('{"ready": 1}\n'), None))
    loop.run()


main()
