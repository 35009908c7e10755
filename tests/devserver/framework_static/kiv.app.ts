// The app of the static build test: the pages folder with the built-in React framework.
export default { app: { framework: "react" } };
