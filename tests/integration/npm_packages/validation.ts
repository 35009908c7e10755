// ajv and joi: schemas compiled to code (ajv builds validator functions with new Function), formats,
// defaults, coercion, references, async validation and the error reports of both.
import Ajv, { type JSONSchemaType } from "ajv";
import Joi from "joi";

interface Order { id: number; email: string; items: { sku: string; qty: number }[]; note?: string; kind: "a" | "b" }
const ajv = new Ajv({ allErrors: true, useDefaults: true, coerceTypes: true, removeAdditional: "failing" });
ajv.addFormat("email", /^[^@\s]+@[^@\s]+\.\w+$/);
ajv.addKeyword({ keyword: "even", type: "number", validate: (schema: boolean, data: number) => !schema || data % 2 === 0, errors: false });
const itemSchema = { $id: "item", type: "object", properties: { sku: { type: "string", pattern: "^[A-Z]{3}-\\d+$" }, qty: { type: "integer", minimum: 1, default: 1, even: true } }, required: ["sku"], additionalProperties: false };
ajv.addSchema(itemSchema);
const schema: JSONSchemaType<Order> = {
  type: "object",
  properties: {
    id: { type: "integer" },
    email: { type: "string", format: "email" },
    items: { type: "array", items: { $ref: "item" } as any, minItems: 1, uniqueItems: true },
    note: { type: "string", nullable: true, maxLength: 5 },
    kind: { type: "string", enum: ["a", "b"] },
  },
  required: ["id", "email", "items", "kind"],
  additionalProperties: false,
};
const validate = ajv.compile(schema);
const cases: unknown[] = [
  { id: "7", email: "a@b.io", items: [{ sku: "ABC-1", qty: 2 }], kind: "a" },
  { id: 1.5, email: "nope", items: [], kind: "c", extra: 1 },
  { id: 3, email: "x@y.org", items: [{ sku: "ABC-2" }, { sku: "bad", qty: 3, more: true }], note: "too long note", kind: "b" },
  "not an object",
];
for (const data of cases) {
  const ok = validate(data);
  console.log("ajv:", ok, JSON.stringify(data), JSON.stringify(validate.errors?.map((e) => `${e.instancePath} ${e.keyword} ${e.message}`)));
}
console.log("ajv code:", typeof validate === "function", validate.schema === schema, ajv.getSchema("item") !== undefined);
const asyncAjv = new Ajv();
asyncAjv.addKeyword({ keyword: "knownId", async: true, type: "number", validate: async (_s: unknown, id: number) => id < 10 });
const checkAsync = asyncAjv.compile({ $async: true, type: "object", properties: { id: { type: "number", knownId: true } } });
for (const data of [{ id: 3 }, { id: 30 }]) {
  try {
    console.log("ajv async ok:", JSON.stringify(await checkAsync(data)));
  } catch (e) {
    console.log("ajv async error:", (e as Error).constructor.name, JSON.stringify((e as any).errors.map((x: any) => x.keyword)));
  }
}
try {
  ajv.compile({ type: "object", properties: { a: { type: "nonsense" } } });
} catch (e) {
  console.log("ajv bad schema:", (e as Error).message.split("\n")[0]);
}

const user = Joi.object({
  name: Joi.string().trim().min(2).max(20).required(),
  age: Joi.number().integer().min(0).max(150).default(18),
  email: Joi.string().email({ tlds: { allow: false } }),
  role: Joi.string().valid("admin", "user").insensitive(),
  tags: Joi.array().items(Joi.string().lowercase()).unique().max(3),
  password: Joi.string().pattern(/^[a-z0-9]{3,30}$/),
  repeat: Joi.ref("password"),
  when: Joi.date().iso(),
  meta: Joi.object().pattern(/^x-/, Joi.number()),
}).with("password", "repeat").rename("fullName", "name", { override: true });
const joiCases: unknown[] = [
  { name: "  Ann  ", email: "ann@example.com", role: "ADMIN", tags: ["A", "B"], when: "2024-02-29T12:00:00Z", meta: { "x-a": 1 } },
  { fullName: "Bob", age: -1, email: "bad", role: "root", tags: ["a", "a"], password: "abc", meta: { y: 1 } },
  { name: "C", password: "abc", repeat: "abd", when: "yesterday" },
];
for (const data of joiCases) {
  const { value, error } = user.validate(data, { abortEarly: false, convert: true });
  console.log("joi:", JSON.stringify(value), error ? JSON.stringify(error.details.map((d) => `${d.path.join(".")}:${d.type}`)) : "valid");
  if (error) console.log("joi message:", error.message);
}
try {
  Joi.assert(5, Joi.string(), "count");
} catch (e) {
  console.log("joi assert:", (e as Error).name, (e as Error).message);
}
const external = Joi.string().external(async (v: string) => v.toUpperCase());
console.log("joi async:", await external.validateAsync("shout"));
console.log("joi describe:", JSON.stringify(Joi.object({ a: Joi.number().min(1) }).describe()));
