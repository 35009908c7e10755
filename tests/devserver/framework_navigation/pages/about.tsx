import { useState } from "react";
import { motto } from "./motto.ts";

export default function About() {
  const [likes, setLikes] = useState(0);
  return (
    <main>
      <h1 id="title">About</h1>
      <p id="motto">{motto}</p>
      <button id="likes" onClick={() => setLikes(likes + 1)}>likes {likes}</button>
    </main>
  );
}
