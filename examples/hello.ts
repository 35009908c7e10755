// A first program: TypeScript runs as it is, with no build step.
interface Greeting {
  name: string;
  times: number;
}

const greet = ({ name, times }: Greeting): string => Array.from({ length: times }, () => `Hello, ${name}!`).join(" ");

const who = process.argv[2] ?? "world";
console.log(greet({ name: who, times: 1 }));
console.log(`Running on Kiv ${Kiv.version}`);
