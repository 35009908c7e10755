import { useState } from "react";
import "./home.css";

export default function Home() {
  const [count, setCount] = useState(0);
  return (
    <main>
      <h1 id="title">Home</h1>
      <button id="counter" onClick={() => setCount(count + 1)}>count {count}</button>
    </main>
  );
}
