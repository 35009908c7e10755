// zod: schemas that parse, coerce, transform and fail, with the issues and messages they report.
// Left out until their globals exist here: z.url() and the IPv6 formats (URL), z.base64()/z.jwt()
// (atob) and z.file() (File).
import { z } from "zod";
import * as zm from "zod/mini";

const Address = z.object({ street: z.string().min(3), zip: z.string().regex(/^\d{5}$/, "zip must be five digits") });
const User = z.object({
  id: z.number().int().positive(),
  name: z.string().trim().min(1).max(20),
  email: z.email(),
  role: z.enum(["admin", "user"]).default("user"),
  tags: z.array(z.string()).max(3).optional(),
  address: Address.optional(),
  born: z.coerce.date(),
  meta: z.record(z.string(), z.union([z.string(), z.number()])).optional(),
});
type User = z.infer<typeof User>;

function show(label: string, result: { success: boolean; data?: unknown; error?: z.ZodError }) {
  if (result.success) console.log(label, "ok", JSON.stringify(result.data));
  else console.log(label, "fail", JSON.stringify(result.error!.issues.map((i) => ({ code: i.code, path: i.path, message: i.message }))));
}

const good: User = User.parse({ id: 1, name: "  Ann  ", email: "ann@example.com", born: "2000-01-02T00:00:00Z", meta: { a: 1, b: "x" } });
console.log("parsed:", JSON.stringify(good), good.born instanceof Date);
show("bad user:", User.safeParse({ id: -1.5, name: "", email: "nope", role: "root", tags: ["a", "b", "c", "d"], address: { street: "x", zip: "12" }, born: "not a date" }));
show("missing:", User.safeParse({}));
show("not object:", User.safeParse("text"));
show("strict:", Address.strict().safeParse({ street: "Main", zip: "12345", extra: true }));

try {
  User.parse({ id: "1" });
} catch (e) {
  const err = e as z.ZodError;
  console.log("thrown:", err instanceof z.ZodError, err.name, err.issues.length);
  console.log("pretty:\n" + z.prettifyError(err));
  console.log("flatten:", JSON.stringify(z.flattenError(err)));
  console.log("tree:", JSON.stringify(z.treeifyError(err)));
}

enum Color { Red = "red", Green = "green" }
enum Level { Low, High }
console.log("ts enums:", z.enum(Color).parse("red"), z.enum(Color).safeParse("blue").error?.issues[0].message, z.enum(Level).safeParse(2).error?.issues[0].message, JSON.stringify(z.enum(Color).options));
const Shape = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("circle"), r: z.number() }),
  z.object({ kind: z.literal("rect"), w: z.number(), h: z.number() }),
]);
const area = (s: z.infer<typeof Shape>) => (s.kind === "circle" ? Math.PI * s.r ** 2 : s.w * s.h);
console.log("union:", area(Shape.parse({ kind: "rect", w: 2, h: 3 })), area(Shape.parse({ kind: "circle", r: 1 })).toFixed(4));
show("union bad:", Shape.safeParse({ kind: "tri" }));

const Password = z.object({ pw: z.string(), confirm: z.string() }).refine((v) => v.pw === v.confirm, { message: "Passwords don't match", path: ["confirm"] });
show("refine:", Password.safeParse({ pw: "a", confirm: "b" }));
const Even = z.number().superRefine((n, ctx) => { if (n % 2) ctx.addIssue({ code: "custom", message: `${n} is odd` }); });
show("superRefine:", Even.safeParse(3));
const Csv = z.string().transform((s) => s.split(",").map(Number)).pipe(z.array(z.number().lt(10)));
show("pipe:", Csv.safeParse("1,2,3"));
show("pipe bad:", Csv.safeParse("1,20"));
console.log("coerce:", z.coerce.number().parse("42"), z.coerce.boolean().parse(""), z.coerce.string().parse(12), z.coerce.bigint().parse("9007199254740993").toString());
console.log("defaults:", JSON.stringify(z.object({ a: z.string().default("x"), b: z.number().catch(0) }).parse({ b: "oops" })));
console.log("tuple/partial:", JSON.stringify(z.tuple([z.string(), z.number()]).parse(["a", 1])), JSON.stringify(Address.partial().parse({})), JSON.stringify(Address.pick({ zip: true }).shape ? Object.keys(Address.pick({ zip: true }).shape) : null));
console.log("formats:", z.uuid().safeParse("123e4567-e89b-12d3-a456-426614174000").success, z.ipv4().safeParse("256.1.1.1").success, z.iso.datetime().safeParse("2024-01-01T00:00:00Z").success);
const Tree: z.ZodType<{ v: number; kids: any[] }> = z.lazy(() => z.object({ v: z.number(), kids: z.array(Tree) }));
show("lazy:", Tree.safeParse({ v: 1, kids: [{ v: 2, kids: [{ v: "x", kids: [] }] }] }));
const Async = z.string().refine(async (s) => { await new Promise((r) => setTimeout(r, 5)); return s.length > 2; }, "too short");
console.log("json schema:", JSON.stringify(z.toJSONSchema(User.omit({ born: true }))));
console.log("mini:", zm.safeParse(zm.object({ n: zm.number().check(zm.minimum(5)) }), { n: 3 }).error?.issues[0].message);
console.log("custom message:", z.string({ error: (iss) => (iss.input === undefined ? "required!" : "not a string") }).safeParse(undefined).error?.issues[0].message);
console.log("locale default:", z.number().safeParse("x").error?.issues[0].message, "|", z.string().max(2).safeParse("abc").error?.issues[0].message);
z.config(z.locales.de());
console.log("locale de:", z.number().safeParse("x").error?.issues[0].message, "|", z.string().max(2).safeParse("abc").error?.issues[0].message);
z.config(z.locales.en());
show("async:", await Async.safeParseAsync("ab"));
show("async ok:", await Async.safeParseAsync("abc"));
try {
  Async.parse("abcd");
} catch (e) {
  console.log("sync on async:", (e as Error).constructor.name, (e as Error).message);
}
