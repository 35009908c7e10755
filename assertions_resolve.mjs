export function resolve(specifier, context, next) {
  if (specifier !== 'legacy') return next(specifier, context);
  return { shortCircuit: true, url: 'data:application/json,1', importAssertions: { type: 'json' } };
}
