// Two ORMs over pg: Sequelize (models, associations, eager loading, a rolled-back transaction) and
// Drizzle (a typed schema, inserts with returning, joins, sql fragments).
import { Sequelize, DataTypes, Op } from "sequelize";
import { drizzle } from "drizzle-orm/node-postgres";
import { pgTable, serial, text, integer, boolean } from "drizzle-orm/pg-core";
import { eq, gt, desc, sql } from "drizzle-orm";
import pg from "pg";

const config = { host: "127.0.0.1", port: Number(process.env.PGPORT), user: process.env.PGUSER, password: process.env.PGPASSWORD, database: "kiv_orm" };
const show = (label, value) => console.log(label, JSON.stringify(value));

const sequelize = new Sequelize(config.database, config.user, config.password, { host: config.host, port: config.port, dialect: "postgres", logging: false });
const Author = sequelize.define("author", { name: { type: DataTypes.STRING, allowNull: false, unique: true } }, { tableName: "sq_authors", timestamps: false });
const Book = sequelize.define("book", { title: DataTypes.STRING, year: DataTypes.INTEGER }, { tableName: "sq_books", timestamps: false });
Author.hasMany(Book, { foreignKey: "authorId" });
Book.belongsTo(Author, { foreignKey: "authorId" });
await sequelize.sync({ force: true });
const le = await Author.create({ name: "Le Guin" });
await Book.bulkCreate([{ title: "Earthsea", year: 1968, authorId: le.id }, { title: "Dispossessed", year: 1974, authorId: le.id }]);
show("sequelize include", (await Author.findAll({ include: Book, order: [[Book, "year", "DESC"]] })).map((a) => a.toJSON()));
show("sequelize where", (await Book.findAll({ where: { year: { [Op.gt]: 1970 } }, attributes: ["title"], raw: true })));
try {
  await sequelize.transaction(async (t) => {
    await Author.create({ name: "Temp" }, { transaction: t });
    await Author.create({ name: "Le Guin" }, { transaction: t });
  });
} catch (e) { console.log("sequelize rollback", e.name); }
show("sequelize count", await Author.count());
show("sequelize raw", (await sequelize.query("SELECT 1 + 1 AS two", { type: Sequelize.QueryTypes.SELECT })));
await sequelize.close();

const pool = new pg.Pool(config);
await pool.query("DROP TABLE IF EXISTS dz_posts; DROP TABLE IF EXISTS dz_users");
await pool.query("CREATE TABLE dz_users (id serial PRIMARY KEY, name text NOT NULL, admin boolean NOT NULL DEFAULT false)");
await pool.query("CREATE TABLE dz_posts (id serial PRIMARY KEY, user_id integer REFERENCES dz_users(id), title text, likes integer DEFAULT 0)");
const users = pgTable("dz_users", { id: serial("id").primaryKey(), name: text("name").notNull(), admin: boolean("admin").notNull().default(false) });
const posts = pgTable("dz_posts", { id: serial("id").primaryKey(), userId: integer("user_id").references(() => users.id), title: text("title"), likes: integer("likes").default(0) });
const db = drizzle(pool);
const inserted = await db.insert(users).values([{ name: "ann", admin: true }, { name: "bo" }]).returning({ id: users.id, name: users.name });
show("drizzle insert", inserted);
await db.insert(posts).values([{ userId: inserted[0].id, title: "a", likes: 5 }, { userId: inserted[0].id, title: "b", likes: 1 }, { userId: inserted[1].id, title: "c", likes: 9 }]);
show("drizzle join", await db.select({ name: users.name, title: posts.title }).from(posts).innerJoin(users, eq(posts.userId, users.id)).where(gt(posts.likes, 2)).orderBy(desc(posts.likes)));
show("drizzle sql", await db.select({ name: users.name, total: sql`sum(${posts.likes})::int` }).from(users).leftJoin(posts, eq(posts.userId, users.id)).groupBy(users.name).orderBy(users.name));
await db.update(users).set({ admin: false }).where(eq(users.name, "ann"));
show("drizzle update", await db.select().from(users).orderBy(users.id));
await pool.end();
