import { useState } from "react";

export default function Member({ params, greeting }) {
  const [waves, setWaves] = useState(0);
  return (
    <main>
      <h1 id="title">Member {params.name} ({greeting})</h1>
      <button id="waves" onClick={() => setWaves(waves + 1)}>waves {waves}</button>
    </main>
  );
}

export async function getStaticProps({ params }) {
  return { greeting: "hello " + params.name };
}
