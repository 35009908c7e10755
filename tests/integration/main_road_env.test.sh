# A program reads its .env files: references to other variables (braced, bare, with a default, to
# the process environment, to a name defined further down), quoted values keeping spaces, "#", JSON
# and line breaks, an escaped "$", the process environment and .env.local winning over .env.
# The single-file syntax table is tests/cli/env_files.test.sh.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1
unset DB_USER DB_HOST DB_URL DB_PORT CHAIN1 CHAIN2 CHAIN3 SINGLE HASHED PADDED JSON PRICE FORWARD \
  DEFINED_LATER EMPTY_SET DEFAULTED MULTI ESCAPES LOCAL_ONLY NODE_ENV KIV_ENV

cat > .env <<'ENV'
DB_USER=admin
DB_HOST="db.local"
DB_URL=postgres://${DB_USER}:${DB_PASS}@$DB_HOST:${DB_PORT:-5432}/app
CHAIN1=a
CHAIN2=${CHAIN1}b
CHAIN3="${CHAIN2}c"
SINGLE='$CHAIN1 stays?'
HASHED="a # b"
PADDED="  padded  "
JSON='{"k": "v", "n": 1}'
PRICE="cost \$5"
FORWARD=$DEFINED_LATER!
DEFINED_LATER=later
EMPTY_SET=
DEFAULTED=${EMPTY_SET:-unused}
MULTI="line 1
line 2"
ESCAPES="tab\there\nnext"
FROM_PROCESS=file
ENV
cat > .env.local <<'ENV'
LOCAL_ONLY=local
DB_USER=from-local
ENV
cat > show.ts <<'EOF'
const names: string[] = ["DB_USER", "DB_URL", "CHAIN3", "SINGLE", "HASHED", "PADDED", "JSON", "PRICE", "FORWARD", "DEFAULTED", "MULTI", "ESCAPES", "FROM_PROCESS", "LOCAL_ONLY"];
for (const name of names) console.log(name, JSON.stringify(process.env[name]));
console.log("parsed", JSON.parse(process.env.JSON!).n + 1, Kiv.env.DB_HOST === process.env.DB_HOST);
EOF
want='DB_USER "from-local"
DB_URL "postgres://from-local:s3cret@db.local:5432/app"
CHAIN3 "abc"
SINGLE "a stays?"
HASHED "a # b"
PADDED "  padded  "
JSON "{\"k\": \"v\", \"n\": 1}"
PRICE "cost $5"
FORWARD "later!"
DEFAULTED ""
MULTI "line 1\nline 2"
ESCAPES "tab\\there\nnext"
FROM_PROCESS "process"
LOCAL_ONLY "local"
parsed 2 true'
DB_PASS=s3cret FROM_PROCESS=process check_run expansion 0 "$want" "" show.ts

# The files are read from the current directory, not from the entry's folder.
mkdir app
echo 'console.log(process.env.CHAIN1 ?? "unset", process.env.IN_APP ?? "unset");' > app/where.ts
echo 'IN_APP=yes' > app/.env
check_run current_directory 0 "a unset" "" app/where.ts
cd app
check_run entry_directory 0 "unset yes" "" where.ts
cd "$work"

exit $((failures > 0))
