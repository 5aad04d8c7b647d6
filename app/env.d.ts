/** The product's identity from package.json, put in by the build. */
declare const __PARLEVO_IDENTITY__: {
  version: string;
  productName: string;
  appId: string;
  packageName: string;
};
