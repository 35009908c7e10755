# Sourced by the WebKit tests: they run under a virtual display of their own (xvfb-run) and skip
# (77) on a machine without Xvfb or WebKitGTK.
command -v xvfb-run >/dev/null || { echo "skipped: no xvfb-run"; exit 77; }
case "$(ldconfig -p 2>/dev/null)" in *libwebkit2gtk-4.1.so.0*) ;; *) echo "skipped: no WebKitGTK"; exit 77 ;; esac
if [ -z "${KIV_WEBKIT_TEST_DISPLAY:-}" ]; then
  export KIV_WEBKIT_TEST_DISPLAY=1
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1280x1024x24" bash "$0" "$@"
fi
