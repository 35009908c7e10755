type Inner = string;

export function wrap(inner: Inner): string {
  throw new TypeError("layout failed around " + inner);
}
