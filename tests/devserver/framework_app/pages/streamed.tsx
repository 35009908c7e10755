// Answered while React still renders.
export const streaming = true;

export default function Streamed() {
  return <p id="streamed">streamed page</p>;
}
