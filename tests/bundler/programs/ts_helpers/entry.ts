function log(value: any, context: ClassMethodDecoratorContext) {
  return function (this: any, ...args: any[]) { return "decorated " + value.apply(this, args); };
}
class Greeter {
  @log
  greet() { return "hi"; }
}
console.log(new Greeter().greet());
{
  using res = { [Symbol.dispose]() { console.log("disposed"); } };
  console.log("using");
}
class Point {
  #x = 1;
  static count = 0;
  get x() { return this.#x; }
  has(other: object) { return #x in other; }
}
console.log(new Point().x, new Point().has(new Point()), Point.count);
