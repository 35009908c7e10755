import { z } from "zod";
const User = z.object({ name: z.string().min(2), age: z.number().int().positive(), tags: z.array(z.string()).default([]) });
console.log(JSON.stringify(User.parse({ name: "Ada", age: 36 })));
const bad = User.safeParse({ name: "A", age: -1 });
console.log(bad.success, bad.error.issues.map((issue) => issue.path.join(".") + ":" + issue.code).join(" "));
