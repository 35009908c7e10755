// What an S3 client and its files show without a server: printed settings (secrets redacted),
// option checks, the errors of argument forms, bucket names, sizes and presigned URLs.
const show = (label, make) => {
  try {
    const value = make();
    console.log(label + ": " + (typeof value === "string" ? value : JSON.stringify(value)));
  } catch (error) {
    console.log(`${label}: ${error.name} ${error.code}: ${error.message}`);
  }
};

console.log(new Kiv.S3Client());
const client = new Kiv.S3Client({ accessKeyId: "AKIA", secretAccessKey: "SECRET", sessionToken: "TOKEN", bucket: "b1", acl: "bucket-owner-full-control", endpoint: "http://localhost:9000/prefix/", region: "eu-west-1" });
console.log(client);
console.log(client.file("dir/k.txt", { type: "text/plain" }).slice(5));
console.log(new Kiv.S3Client({ virtualHostedStyle: true, accessKeyId: "only-the-key" }));

const options = [
  ["string options", "not an object"],
  ["part size at the bounds", { partSize: 5242880 }],
  ["part size above", { partSize: 5368709121 }],
  ["page size and part size", { pageSize: 6000000, partSize: 7000000 }],
  ["fractional part size", { partSize: 5242880.5 }],
  ["queue size 0", { queueSize: 0 }],
  ["queue size 1000", { queueSize: 1000 }],
  ["retry 256", { retry: 256 }],
  ["acl in capitals", { acl: "PRIVATE" }],
  ["numeric acl", { acl: 1 }],
  ["storage class", { storageClass: "GLACIER" }],
  ["bad storage class", { storageClass: "glacier" }],
  ["virtualHostedStyle null", { virtualHostedStyle: null }],
  ["virtualHostedStyle array", { virtualHostedStyle: [] }],
  ["numeric bucket", { bucket: 5 }],
  ["type with CR LF", { type: "a\r\nb", contentEncoding: 5 }],
  ["contentDisposition with LF", { contentDisposition: "a\nb" }],
];
for (const [label, value] of options) show(label, () => (Kiv.inspect(new Kiv.S3Client(value)).match(/partSize: \d+|queueSize: \d+/g) || []).join(" "));

show("file()", () => client.file());
show("file(5)", () => client.file(5));
show("size()", () => client.size());
show("stat(5)", () => client.stat(5));
show("exists(null)", () => client.exists(null));
show("presign()", () => client.presign());
show("write(5, x)", () => client.write(5, "x"));
show("unlink()", () => client.unlink());
show("static file()", () => Kiv.S3Client.file());
show("static stat(Blob)", () => Kiv.S3Client.stat(new Blob(["x"])));
show("static size(fd)", () => Kiv.S3Client.size(1));
show("static write(path)", () => Kiv.S3Client.write("k"));
show("static exists({})", () => Kiv.S3Client.exists({}));
show("list(\"x\")", () => client.list("x"));

const file = client.file("dir/k.txt");
show("file is a Blob", () => [file instanceof Blob, Object.prototype.toString.call(file), Object.prototype.toString.call(client)]);
show("two files", () => client.file("k") !== client.file("k"));
show("names", () => [file.name, file.type, client.file("a.json", { type: "application/json" }).type]);
show("sizes", () => [Kiv.S3Client.size(file), Kiv.S3Client.size(file.slice(2, 10)), file.slice(4).slice(1, 3).size]);
show("buckets", () => [file.bucket, Kiv.S3Client.file("/photos/cat.jpg").bucket, Kiv.S3Client.file("cat.jpg").bucket ?? "undefined", Kiv.S3Client.file("//cat.jpg").bucket ?? "undefined"]);
show("delete and unlink", () => [client.delete === client.unlink, Kiv.S3Client.delete === Kiv.S3Client.unlink, client.delete.length, Kiv.S3Client.list.length]);
show("constructor without new", () => Kiv.S3Client());
show("receiver", () => Kiv.S3Client.prototype.file.call({}, "k"));
show("s3 default", () => [Kiv.s3 instanceof Kiv.S3Client, Kiv.s3 === Kiv.s3]);

const presigned = new URL(client.presign("dir/a b.txt", { expiresIn: 60, method: "POST", acl: "public-read" }));
show("presign", () => [presigned.host, presigned.pathname, presigned.searchParams.get("X-Amz-Expires"), presigned.searchParams.get("X-Amz-Acl"), presigned.searchParams.has("X-Amz-Signature")]);
show("presign expiresIn 0", () => client.presign("k", { expiresIn: 0 }));
show("presign PATCH", () => client.presign("k", { method: "PATCH" }));
show("presign WORD", () => client.presign("k", { method: "WORD" }));
show("presign without keys", () => Kiv.S3Client.presign("b/k"));
show("file presign", () => new URL(file.presign()).searchParams.get("X-Amz-Expires"));
