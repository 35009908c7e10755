export function getStaticPaths() {
  return { paths: [{ params: { slug: "first" } }, { params: { slug: "second" } }] };
}

export function getStaticProps({ params }) {
  return { shout: params.slug.toUpperCase() };
}

export default function Post({ params, shout }) {
  return <article id="post">Post {params.slug} ({shout})</article>;
}
