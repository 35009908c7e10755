#!/bin/bash
# Presigned PUT and GET made by our signer ($1), used by curl against a local moto server: the object
# goes up and comes back. moto checks no presigned signature, so the refusal of a wrong secret is
# shown on a header-form request. Skipped (77) without moto or curl.
set -euo pipefail
tool=$1
if ! python3 -c 'import moto.server' 2>/dev/null || ! command -v curl >/dev/null; then
  echo "skipped: moto or curl is missing"
  exit 77
fi
work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m moto.server -H 127.0.0.1 -p "$port" >"$work/moto.log" 2>&1 &
moto=$!
trap 'kill $moto 2>/dev/null; wait $moto 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 $moto 2>/dev/null || { cat "$work/moto.log"; exit 1; }
  sleep 0.1
done
curl -sf -X PUT "http://127.0.0.1:$port/bucket" >/dev/null
sign() { # method, object path, secret
  printf '%s|path|http://127.0.0.1:%s|bucket|us-east-1|%s||||300||AKIDEXAMPLE|%s\n' "$1" "$port" "$2" "$3" | "$tool"
}
printf 'hello from a presigned PUT\n' >"$work/body"
put=$(sign PUT "dir/a file é.txt" right-secret)
curl -sf -T "$work/body" "$put" >/dev/null
get=$(sign GET "dir/a file é.txt" right-secret)
curl -sf "$get" >"$work/back"
cmp "$work/body" "$work/back"
echo "presigned PUT and GET against moto: ok"

# moto checks only header-form signatures, and only with authentication on: a second server whose
# first four actions (an IAM user, its key, its policy, the bucket) go unchecked.
kill $moto; wait $moto 2>/dev/null || true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
INITIAL_NO_AUTH_ACTION_COUNT=4 python3 -m moto.server -H 127.0.0.1 -p "$port" >"$work/moto.log" 2>&1 &
moto=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/moto-api/" && break
  kill -0 $moto 2>/dev/null || { cat "$work/moto.log"; exit 1; }
  sleep 0.1
done
iam() {
  curl -sf -X POST "http://127.0.0.1:$port/" -d Version=2010-05-08 -d UserName=u "$@" \
    -H 'Authorization: AWS4-HMAC-SHA256 Credential=AKIAX/20270101/us-east-1/iam/aws4_request, SignedHeaders=host, Signature=x'
}
iam -d Action=CreateUser >/dev/null
iam -d Action=CreateAccessKey >"$work/key.xml"
key_id=$(sed -n 's/.*<AccessKeyId>\([^<]*\)<.*/\1/p' "$work/key.xml")
secret=$(sed -n 's/.*<SecretAccessKey>\([^<]*\)<.*/\1/p' "$work/key.xml")
iam -d Action=PutUserPolicy -d PolicyName=p \
  --data-urlencode 'PolicyDocument={"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*","Resource":"*"}]}' >/dev/null
curl -sf -X PUT "http://127.0.0.1:$port/bucket" >/dev/null
signed_get() { # secret; prints the HTTP status of a header-form GET
  local row url authorization date
  row=$(printf 'GET|path|http://127.0.0.1:%s|bucket|us-east-1|k.txt|||||%s|%s|%s\n' "$port" "$(date +%s)" "$key_id" "$1" | "$tool")
  IFS=$'\t' read -r url authorization date <<<"$row"
  curl -s -o "$work/answer" -w '%{http_code}' "$url" -H "Authorization: $authorization" \
    -H "x-amz-date: $date" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD"
}
status=$(signed_get "$secret")
[ "$status" = 404 ] || { echo "a right secret answered $status"; cat "$work/answer"; exit 1; }
status=$(signed_get "wrong$secret")
[ "$status" = 403 ] && grep -q SignatureDoesNotMatch "$work/answer" || { echo "a wrong secret answered $status"; cat "$work/answer"; exit 1; }
echo "a wrong secret refused by moto, the right one let through: ok"
