#!/usr/bin/python3
"""An independent RTSP server for the client's interoperability tests:
GStreamer's RTSP server serving test clips. Prints "READY <port>" once it
listens, then serves until stdin closes.

usage: gst_rtsp_fixture.py VIDEO AUDIO AUTH [OPTION...]
  VIDEO: h264 | h265     AUDIO: pcma | pcmu | aac | none
  AUTH:  none | basic | digest   (user "admin", password "zq-pass")
  --sdp-only-sets    parameter sets only in the SDP
  --slices=N         N slices per picture
  --open-gop         H.264 with B-frames and open GOPs (recovery-point SEI at non-IDR I pictures)
  --no-framerate     no "a=framerate" in the SDP
  --no-sps-timing    H.265 without timing information in the SPS
  --dump=FILE        the encoded stream also written to FILE, from a moving picture
  --moving           a moving picture
  --mounts=P1,P2     served at these paths (default /live)
"""
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstRtsp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def option(args, name, default=None):
    for a in args:
        if a == name:
            return True
        if a.startswith(name + "="):
            return a[len(name) + 1:]
    return default


def video_branch(video, args):
    sdp_only_sets = option(args, "--sdp-only-sets", False)
    slices = option(args, "--slices")
    dump = option(args, "--dump")
    pattern = "ball" if dump or option(args, "--moving", False) else "smpte"
    src = ("videotestsrc is-live=true pattern=%s ! video/x-raw,format=I420,width=640,height=360,framerate=25/1 ! " % pattern)
    # config-interval=0: parameter sets only out of band (in the SDP).
    interval = 0 if sdp_only_sets else -1
    x = []
    if slices:
        x.append("slices=" + slices)
    if video == "h264":
        if option(args, "--open-gop", False):
            x.append("open-gop=1")
            # One thread and no look-ahead: the first frame comes out at once, so GStreamer has
            # the stream described well within the client's 500 ms wait for the DESCRIBE answer.
            enc = "x264enc speed-preset=ultrafast bframes=2 key-int-max=25 threads=1 sync-lookahead=0 rc-lookahead=0"
            caps = "video/x-h264,profile=main,stream-format=byte-stream"
        else:
            enc = "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25"
            caps = "video/x-h264,profile=baseline,stream-format=byte-stream"
        pay = "rtph264pay name=pay0 pt=96 config-interval=%d" % interval
    else:
        if option(args, "--no-sps-timing", False):
            x.append("vui-timing-info=0")
        enc = "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25"
        caps = "video/x-h265,stream-format=byte-stream"
        pay = "rtph265pay name=pay0 pt=96 config-interval=%d" % interval
    if x:
        enc += ' option-string="%s"' % ":".join(x)
    v = src + enc + " ! " + caps
    if option(args, "--no-framerate", False):
        v += " ! capssetter caps=%s,framerate=(fraction)0/1" % caps.split(",")[0]
    if dump:
        return v + " ! tee name=t ! queue ! %s t. ! queue ! filesink buffer-mode=unbuffered location=%s" % (pay, dump)
    return v + " ! " + pay


def pipeline(video, audio, args):
    v = video_branch(video, args)
    src = "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! "
    if audio == "pcma":
        a = src + "alawenc ! rtppcmapay name=pay1 pt=8"
    elif audio == "pcmu":
        a = src + "mulawenc ! rtppcmupay name=pay1 pt=0"
    elif audio == "aac":
        a = ("audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=16000,channels=1 ! "
             "avenc_aac ! rtpmp4gpay name=pay1 pt=97")
    else:
        a = ""
    return "( %s %s )" % (v, a)


def main():
    video, audio, auth = sys.argv[1], sys.argv[2], sys.argv[3]
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(pipeline(video, audio, sys.argv[4:]))
    factory.set_shared(True)
    # On a loaded machine the first preparation can outlast the client's wait for
    # its DESCRIBE answer: the prepared media then stays for the client's next try.
    factory.set_stop_on_disconnect(False)
    if auth != "none":
        a = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if auth == "digest":
            a.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            a.add_digest("admin", "zq-pass", token)
        else:
            a.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            a.add_basic(GstRtspServer.RTSPAuth.make_basic("admin", "zq-pass"), token)
        server.set_auth(a)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role("user")
        permissions.add_permission_for_role("user", "media.factory.access", True)
        permissions.add_permission_for_role("user", "media.factory.construct", True)
        factory.set_permissions(permissions)
    for path in option(sys.argv[4:], "--mounts", "/live").split(","):
        server.get_mount_points().add_factory(path, factory)
    server.attach(None)
    print("READY %d" % server.get_bound_port(), flush=True)
    loop = GLib.MainLoop()
    threading.Thread(target=lambda: (sys.stdin.read(), loop.quit()), daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
