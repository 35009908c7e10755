export default function Member({ params, greeting }) {
  return <h1 id="title">Member {params.name} ({greeting})</h1>;
}

export async function getStaticProps({ params }) {
  return { greeting: "hello " + params.name };
}
