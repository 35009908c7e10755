import { useState } from "react";
import "./home.css";

export default function Home() {
  const [count, setCount] = useState(0);
  return (
    <main>
      <h1 id="title">Static home</h1>
      <button id="counter" onClick={() => setCount(count + 1)}>count {count}</button>
      <a id="to-post" href="/blog/first/">first post</a>
    </main>
  );
}
