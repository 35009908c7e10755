// A NestJS application (decorators with emitted metadata, dependency injection, pipes, guards,
// filters) on its express platform, driven by fetch; and a GraphQL schema executed directly.
import "reflect-metadata";
import { Module, Controller, Get, Post, Body, Param, Injectable, ParseIntPipe, HttpException, HttpStatus, UseGuards, CanActivate, ExecutionContext } from "@nestjs/common";
import { NestFactory } from "@nestjs/core";
import { graphql, buildSchema } from "graphql";

@Injectable()
class Store {
  private items = new Map<number, string>([[1, "first"]]);
  get(id: number) { return this.items.get(id); }
  add(name: string) { const id = this.items.size + 1; this.items.set(id, name); return { id, name }; }
}

@Injectable()
class KeyGuard implements CanActivate {
  canActivate(context: ExecutionContext) { return context.switchToHttp().getRequest().headers["x-key"] === "k"; }
}

@Controller("items")
class ItemsController {
  constructor(private readonly store: Store) {}
  @Get(":id")
  one(@Param("id", ParseIntPipe) id: number) {
    const name = this.store.get(id);
    if (!name) throw new HttpException("no such item", HttpStatus.NOT_FOUND);
    return { id, name };
  }
  @Post()
  @UseGuards(KeyGuard)
  create(@Body() body: { name: string }) { return this.store.add(body.name); }
}

@Module({ controllers: [ItemsController], providers: [Store] })
class AppModule {}

const app = await NestFactory.create(AppModule, { logger: false });
await app.listen(0, "127.0.0.1");
const base = `http://127.0.0.1:${app.getHttpServer().address().port}`;
for (const [method, path, body, headers] of [
  ["GET", "/items/1"], ["GET", "/items/x"], ["GET", "/items/9"],
  ["POST", "/items", { name: "new" }], ["POST", "/items", { name: "new" }, { "x-key": "k" }], ["GET", "/items/2"],
] as [string, string, object?, Record<string, string>?][]) {
  const res = await fetch(base + path, { method, body: body && JSON.stringify(body), headers: { "content-type": "application/json", ...headers } });
  console.log(method, path, res.status, await res.text());
}
await app.close();

const schema = buildSchema(`type Query { hello(name: String): String, sum(a: Int!, b: Int!): Int, list: [Item] } type Item { id: ID, tags: [String] }`);
const root = { hello: ({ name }: { name?: string }) => `hi ${name ?? "you"}`, sum: ({ a, b }: { a: number; b: number }) => a + b, list: () => [{ id: 1, tags: ["x"] }, { id: "2", tags: [] }] };
console.log(JSON.stringify(await graphql({ schema, source: `{ hello(name: "kiv") sum(a: 2, b: 40) list { id tags } }`, rootValue: root })));
console.log(JSON.stringify(await graphql({ schema, source: `{ sum(a: "x", b: 1) }`, rootValue: root })));
