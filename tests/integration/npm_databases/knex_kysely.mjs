// knex and kysely over pg: schema building, inserts with returning, joins and aggregates,
// transactions that roll back on a throw, raw queries, and a migration-like sequence.
import knexFactory from "knex";
import pg from "pg";
import { Kysely, PostgresDialect, sql } from "kysely";

const connection = { host: "127.0.0.1", port: Number(process.env.PGPORT), user: process.env.PGUSER,
  password: process.env.PGPASSWORD, database: "kiv_knex" };
const show = (label, value) => console.log(label, JSON.stringify(value));
const knex = knexFactory({ client: "pg", connection, pool: { min: 0, max: 3 } });

await knex.schema.dropTableIfExists("orders");
await knex.schema.dropTableIfExists("users");
await knex.schema.createTable("users", (t) => {
  t.increments("id");
  t.string("name").notNullable().unique();
  t.integer("age");
  t.jsonb("prefs");
});
await knex.schema.createTable("orders", (t) => {
  t.increments("id");
  t.integer("user_id").references("users.id").onDelete("CASCADE");
  t.decimal("total", 10, 2);
});
show("has table", [await knex.schema.hasTable("users"), await knex.schema.hasColumn("users", "age")]);
show("inserted", await knex("users").insert([{ name: "ann", age: 31, prefs: { dark: true } }, { name: "bob", age: 45 }, { name: "cy", age: 22 }]).returning(["id", "name"]));
await knex("orders").insert([{ user_id: 1, total: "10.50" }, { user_id: 1, total: "4.50" }, { user_id: 2, total: "99.99" }]);
show("join", await knex("users").join("orders", "users.id", "orders.user_id").select("users.name").sum({ spent: "orders.total" }).count({ n: "*" }).groupBy("users.name").orderBy("users.name"));
show("where", await knex("users").where("age", ">", 25).whereNotNull("age").orderBy("age", "desc").pluck("name"));
show("first", await knex("users").where({ name: "ann" }).first("prefs"));
show("update", await knex("users").where({ name: "cy" }).update({ age: knex.raw("age + 1") }).returning("age"));
show("to sql", knex("users").where({ id: 1 }).select("name").toSQL().toNative());
try {
  await knex.transaction(async (trx) => {
    await trx("users").insert({ name: "ghost" });
    throw new Error("no");
  });
} catch (e) { show("rolled back", e.message); }
await knex.transaction(async (trx) => { await trx("users").insert({ name: "dee", age: 50 }); });
show("names", await knex("users").orderBy("id").pluck("name"));
show("raw", (await knex.raw("SELECT ?::int + ?::int AS s, ?? AS c FROM users LIMIT 1", [1, 2, "name"])).rows);
try { await knex("users").insert({ name: "ann" }); } catch (e) { show("unique", [e.code, e.constraint]); }
show("delete cascades", [await knex("users").where({ name: "ann" }).del(), await knex("orders").count({ n: "*" })]);
await knex.destroy();

const db = new Kysely({ dialect: new PostgresDialect({ pool: new pg.Pool({ ...connection, max: 2 }) }) });
show("kysely select", await db.selectFrom("users").select(["name", "age"]).where("age", ">=", 23).orderBy("name").execute());
show("kysely insert", await db.insertInto("users").values({ name: "eve", age: 28 }).returning(["id", "name"]).executeTakeFirst());
show("kysely update", Number((await db.updateTable("users").set({ age: 29 }).where("name", "=", "eve").executeTakeFirst()).numUpdatedRows));
show("kysely agg", await db.selectFrom("users").select((eb) => [eb.fn.count("id").as("n"), eb.fn.max("age").as("oldest")]).executeTakeFirst());
show("kysely compiled", db.selectFrom("users").selectAll().where("id", "in", [1, 2]).compile().sql);
try {
  await db.transaction().execute(async (trx) => {
    await trx.insertInto("users").values({ name: "ghost2" }).execute();
    throw new Error("undo");
  });
} catch (e) { show("kysely rolled back", e.message); }
show("kysely raw", (await sql`SELECT count(*)::int AS n FROM users WHERE name LIKE ${"g%"}`.execute(db)).rows);
await db.destroy();
show("done", true);
