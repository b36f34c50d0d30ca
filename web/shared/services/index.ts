export {
  DEFAULT_SERVICE_ADDRESSES,
  SERVICE_ADDRESSES_GLOBAL,
  serviceAddress,
  serviceAddresses,
  type ServiceAddresses,
  type ServiceName,
} from './addresses';
