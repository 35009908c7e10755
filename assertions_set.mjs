export function load(url, context, next) {
  if (url.startsWith('data:')) context.importAssertions = { type: 'json' };
  return next(url, context);
}
