// Props from getStaticProps reach the page on the server and again in the browser.
export function getStaticProps({ params }) {
  return { shout: params.slug.toUpperCase() };
}

export default function Post({ params, shout }) {
  return <article id="post">Post {params.slug} ({shout})</article>;
}
