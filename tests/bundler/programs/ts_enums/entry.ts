import { Color, Direction, describe } from "./enums";
enum Local { A = 1, B = A * 4, C }
console.log(Color.Red, Color[Color.Green], Direction.Up, describe(Direction.Down), Local.C);
