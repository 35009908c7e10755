export class Counter {
  total = 0;
  add(n) { this.total += n; return this; }
}
