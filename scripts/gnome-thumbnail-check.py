#!/usr/bin/python3
"""GNOME's way to a thumbnail: gnome-desktop's DesktopThumbnailFactory
(through GObject introspection, as Nautilus calls it) asked for the normal
thumbnail of a file, which it makes by running the installed thumbnailer
for the file's MIME type inside its bubblewrap sandbox. The picture it
gives back is saved to OUT for the caller to look at.

usage: gnome-thumbnail-check.py FILE OUT.png   (skorvane installed)"""
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GnomeDesktop  # noqa: E402

path, out = sys.argv[1], sys.argv[2]
f = Gio.File.new_for_path(path)
info = f.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
mime = info.get_content_type()
mtime = info.get_attribute_uint64("time::modified")
uri = f.get_uri()
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
if not factory.can_thumbnail(uri, mime, mtime):
    sys.exit("FAIL: GNOME's thumbnail factory has no thumbnailer for %s (%s)" % (path, mime))
try:
    pixbuf = factory.generate_thumbnail(uri, mime, None)
except Exception as e:  # a GLib.Error, with the thumbnailer's reason
    sys.exit("FAIL: GNOME's thumbnail factory made no thumbnail of %s (%s): %s" % (path, mime, e))
if pixbuf is None:
    sys.exit("FAIL: GNOME's thumbnail factory made no thumbnail of %s (%s)" % (path, mime))
pixbuf.savev(out, "png", [], [])
print("%s: %s, thumbnail by GNOME's factory (sandboxed)" % (path.rsplit("/", 1)[-1], mime))
