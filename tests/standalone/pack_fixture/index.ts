throw new Error("index.ts must not load when index.js is there");
