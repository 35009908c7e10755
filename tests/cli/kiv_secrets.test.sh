# Kiv.secrets against a real Secret Service: GNOME Keyring on a D-Bus session of its own, its login
# collection made and unlocked with a password on standard input, its files in a scratch HOME. The
# argument errors, a round trip of a non-ASCII secret across two processes, replacing, deleting
# twice, an empty value deleting, and the failures: no session bus, no collection to store in.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (run scripts/setup)"; exit 77; }
done
check_timeout=60
mkdir -p home run && chmod 700 run
export HOME=$work/home XDG_RUNTIME_DIR=$work/run

cat > errors.mjs <<'EOF'
const s = Kiv.secrets;
console.log(Object.keys(s).join(), s.get.length, s.set.length, s.delete.length);
const calls = [
  () => s.get(), () => s.delete(), () => s.set(), () => s.get("only"),
  () => s.get({ service: "a", name: "" }), () => s.delete("", "b"),
  () => s.set({ service: "a", name: "b", value: null }), () => s.set({ service: "a", name: "b", value: 5 }),
  () => s.get({ service: new String("a"), name: "b" }), () => s.set("a", "b"),
];
for (const call of calls) {
  try { call(); console.log("no throw"); } catch (e) { console.log(e.name, e.code, e.message); }
}
EOF
check_kiv errors 0 'get,set,delete 1 2 1
TypeError ERR_INVALID_ARG_TYPE secrets.get requires an options object
TypeError ERR_INVALID_ARG_TYPE secrets.delete requires an options object
TypeError ERR_INVALID_ARG_TYPE Expected options to be an object
TypeError ERR_INVALID_ARG_TYPE Expected options to be an object
TypeError ERR_INVALID_ARG_TYPE Expected service and name to not be empty
TypeError ERR_INVALID_ARG_TYPE Expected service and name to not be empty
TypeError ERR_INVALID_ARG_TYPE Expected '"'"'value'"'"' to be a string. To delete the secret, call secrets.delete instead.
TypeError ERR_INVALID_ARG_TYPE Expected '"'"'value'"'"' to be a string
TypeError ERR_INVALID_ARG_TYPE Expected service and name to be strings
TypeError ERR_INVALID_ARG_TYPE Expected options to be an object' "" errors.mjs

cat > store.mjs <<'EOF'
const s = Kiv.secrets;
console.log(await s.get("kiv-test", "user"));
console.log(await s.set("kiv-test", "user", "p\u00e4ss w\u00f6rd \u{1F600}"));
EOF
cat > read.mjs <<'EOF'
const s = Kiv.secrets;
console.log(await s.get({ service: "kiv-test", name: "user" }));
await s.set({ service: "kiv-test", name: "user", value: "second", allowUnrestrictedAccess: true });
console.log(await s.get("kiv-test", "user"));
await s.set("kiv-test", "other", "kept");
console.log(await s.delete("kiv-test", "user"), await s.delete("kiv-test", "user"), await s.get("kiv-test", "user"));
console.log(await s.set("kiv-test", "other", ""), await s.get("kiv-test", "other"), await s.set("kiv-test", "never", ""));
EOF
out=$(timeout 60 dbus-run-session -- sh -c 'printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$KIV" store.mjs && "$KIV" read.mjs' 2>"$work/session.err")
want='null
undefined
päss wörd 😀
second
true false null
undefined null undefined'
[ "$out" = "$want" ] || { printf 'round trip:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$out" "$want" "$(grep -v 'fd limit' session.err)"; failures=$((failures + 1)); }

# The failures reject with the store's own message.
reject='.then((v) => console.log("resolved", v), (e) => console.log(e.code, e.message.length > 0))'
out=$(env -u DBUS_SESSION_BUS_ADDRESS DISPLAY= timeout 60 "$KIV" -e "Kiv.secrets.get('a', 'b')$reject" 2>&1)
[ "$out" = "ERR_SECRETS_PLATFORM_ERROR true" ] || { echo "no session bus: $out"; failures=$((failures + 1)); }
mkdir -p empty-home
out=$(HOME=$work/empty-home timeout 60 dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
  DISPLAY= "$KIV" -e "Kiv.secrets.set(\"a\", \"b\", \"c\")'"$reject"'"' 2>/dev/null)
[ "$out" = "ERR_SECRETS_PLATFORM_ERROR true" ] || { echo "no collection: $out"; failures=$((failures + 1)); }

exit $((failures > 0))
