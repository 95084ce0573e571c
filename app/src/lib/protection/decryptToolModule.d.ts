declare module 'virtual:vexilor-decrypt-tool' {
  const html: string;
  export default html;
}
